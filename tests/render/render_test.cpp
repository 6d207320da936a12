// The Render API's request blocks and command lists, byte for byte, on the
// recording driver; the mapped board memory is a host array of the test.
#include "render/render_fixture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace kxtest::render;

// A second handle is opened because the fixture's own already holds a context. The scripted
// answers are consumed in order: three region queries, the map, the service open and the
// capability read, which makes the six requests counted here.
TEST_F(Render, OpenMapsTheMemoryOpensTheServiceAndKeepsTheCapabilities)
{
    kx_handle second = driver.open();
    ASSERT_NE(second, nullptr);
    driver.clear();
    script_mapping();
    driver.script(Answer{});
    // Word 40 is 2 on the fixture's full board. Answering 0 gives this context no matrix unit,
    // which the matrix push further down runs into, so the capabilities must have been kept from
    // the open.
    driver.script(Answer{KX_OK, {{40, 0}}}); // no matrix unit
    kx_render_handle other = nullptr;
    ASSERT_EQ(kx_render_open(second, &other), KX_OK);
    auto requests = driver.requests();
    ASSERT_EQ(requests.size(), 6u);
    // Requests 0 to 2 are the region queries, so the map comes at index 3. Its word 7 is 6 for
    // mapping; the same command with 5 there is the unmapping seen at the close.
    EXPECT_EQ(requests[3].command(), kMapMemory);
    EXPECT_EQ(requests[3].word(7), 6u);
    auto service = expected(36, kOpen, {{4, 1}});
    EXPECT_EQ(requests[4].words, service);
    EXPECT_EQ(requests[5].words, kxtest::empty_block(308, driver.key, kCapability));

    // The context belongs to its handle.
    kx_render_job job = nullptr;
    EXPECT_EQ(kx_render_begin(kx, other, &job), KX_ERROR_KXMAGIC);
    script_area(0x51, 0x10000, 4096);
    ASSERT_EQ(kx_render_begin(second, other, &job), KX_OK);
    // The matrix is valid and the version known, so the missing unit is what gets this push
    // refused.
    const double matrix[14] = {};
    EXPECT_EQ(kx_render_push_matrix(second, other, job, 1, 0, matrix), KX_ERROR_WRONG_HARDWARE);

    // No answers are scripted for the close, and it still succeeds. The job begun above is
    // deliberately left open, so that the close has to free its list first.
    driver.clear();
    EXPECT_EQ(kx_render_close(second, other), KX_OK);
    auto closing = driver.requests();
    ASSERT_EQ(closing.size(), 3u); // the job's list, the service, the unmapping
    EXPECT_EQ(closing[0].command(), kFree);
    EXPECT_EQ(closing[0].word(5), 0x51u);
    // Word 2 of a block holds the command, so the close of the service is expected to be the open
    // block with that one word changed.
    service[2] = kClose;
    EXPECT_EQ(closing[1].words, service);
    EXPECT_EQ(closing[2].word(7), 5u);
    kx_close(second);
}

// The capability read fails after the memory is mapped and the service opened, so the open has to
// undo both, in reverse order: service first, mapping second. That adds requests 6 and 7 to the
// six of a normal open.
TEST_F(Render, AFailedOpenLeavesNothingBehind)
{
    kx_handle second = driver.open();
    ASSERT_NE(second, nullptr);
    driver.clear();
    script_mapping();
    driver.script(Answer{});
    driver.script(Answer{KX_ERROR_WRONG_HARDWARE});
    // The output starts as a valid non-null handle, so the null check below proves that a failed
    // open overwrites it. Starting from null would prove nothing.
    kx_render_handle failed = render;
    EXPECT_EQ(kx_render_open(second, &failed), KX_ERROR_WRONG_HARDWARE);
    EXPECT_EQ(failed, nullptr);
    auto requests = driver.requests();
    ASSERT_EQ(requests.size(), 8u);
    EXPECT_EQ(requests[6].command(), kClose);
    EXPECT_EQ(requests[7].word(7), 5u); // unmapped again
    EXPECT_EQ(kx_render_open(second, nullptr), KX_ERROR_PARAMETER);
    kx_close(second);
}

// Follows one job through its whole life: begin allocates a 4096-byte list and writes the marker,
// issue terminates and sends it, reuse makes it writable again, and end gives the area back.
TEST_F(Render, BeginAllocatesAListAndIssueSendsIt)
{
    driver.trace_flags = 0; // traces are checked below
    kx_render_job job = begin(0x20000);
    auto alloc = expected(64, kAlloc, {{4, 1}, {7, 4096}});
    EXPECT_EQ(driver.requests().at(0).words, alloc);
    EXPECT_EQ(list(0x20000, 1)[0], kMarker);

    // This option stays in the context without a request and travels with the job: the 0x55 set
    // here is expected in word 12 of the issue block.
    ASSERT_EQ(kx_render_option_set(kx, render, KX_RENDER_OPTION_CONTEXT, 0x55), KX_OK);
    driver.clear();
    // Word 13 of the reply is what comes back as the image id.
    driver.script(Answer{KX_OK, {{7, 9}, {13, 0x1234}}});
    uint32_t image_id = 0;
    ASSERT_EQ(kx_render_issue_imageid(kx, render, job, nullptr, &image_id), KX_OK);
    EXPECT_EQ(image_id, 0x1234u);
    auto issue = kxtest::empty_block(56, driver.key, kIssue);
    issue[4] = 1; // the context's first job
    // The 4096-byte area is split in two. The first 3840 bytes from 0x20000 hold the list (words 5
    // and 6), and the last 256 bytes, from 0x20f00, are the reply area (words 10 and 11).
    issue[5] = 0x20000;
    issue[6] = 4096 - 256;
    issue[9] = 1;
    issue[10] = 0x20000 + 4096 - 256;
    issue[11] = 256;
    issue[12] = 0x55;
    auto sent = driver.requests().at(0);
    EXPECT_EQ(sent.words, issue);
    EXPECT_EQ(sent.code, static_cast<unsigned>(KX_DRIVER_IOCTL_POST));
    // Begin wrote the marker; the zero behind it is the terminator of a list without records.
    EXPECT_EQ(list(0x20000, 2), (std::vector<uint32_t>{kMarker, 0}));

    // A job issued again while finished, reused, and ended.
    EXPECT_EQ(kx_render_reuse(kx, render, job), KX_OK);
    EXPECT_EQ(kx_render_end(kx, render, job), KX_OK);
    // The free repeats the id, offset and size that the driver returned for the list, so a job has
    // to keep all three until its end.
    auto free = expected(64, kFree, {{5, 0x51}, {6, 0x20000}, {7, 4096}});
    EXPECT_EQ(driver.requests().back().words, free);
}

// Walks a job through its states with a caller's record: in flight after a pending issue, finished
// once ready has seen the record. Calls that don't fit the state give KX_ERROR_PROGRAM, and a job
// the context doesn't know gives KX_ERROR_PARAMETER.
TEST_F(Render, JobStatesAndTheirRefusals)
{
    kx_render_job job = begin();
    kx_overlapped_record record{};
    // Ready without a record returns at once.
    EXPECT_EQ(kx_render_ready(kx, render, job, 0, nullptr), KX_OK);
    EXPECT_EQ(kx_render_ready(kx, render, job, 0, &record), KX_ERROR_PROGRAM); // nothing in flight
    // The pending driver code turns into KX_ACTIVE, which is not a failure: the job is now in
    // flight and can't be issued a second time.
    driver.script(Answer{KX_OK, {}, {}, KX_DRIVER_PENDING});
    EXPECT_EQ(kx_render_issue(kx, render, job, &record), KX_ACTIVE);
    EXPECT_EQ(kx_render_issue(kx, render, job, &record), KX_ERROR_PROGRAM); // still in flight
    // Ending an issued job reports the fault and still frees it.
    driver.clear();
    EXPECT_EQ(kx_render_end(kx, render, job), KX_ERROR_PROGRAM);
    EXPECT_EQ(driver.sent(kFree).size(), 1u);
    // The freed job is not the context's any more: no crash, no request.
    driver.clear();
    // The pointer is stale here, so the context must look the job up among its own rather than
    // read through it. A null job has its own error, KX_ERROR_BUFFER_NULL.
    EXPECT_EQ(kx_render_end(kx, render, job), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_render_issue(kx, render, job, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_render_reuse(kx, render, nullptr), KX_ERROR_BUFFER_NULL);
    EXPECT_EQ(kx_render_push_matrix(kx, render, job, 1, 0, nullptr), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());

    // Completed on the caller's record, the job moves to finished in ready.
    job = begin();
    // The driver completes at once although a record is passed. The job still needs the ready call
    // with that record; after it, end returns KX_OK instead of the error given above for a job in
    // flight.
    driver.script(Answer{KX_OK, {{7, 3}, {13, 8}}});
    EXPECT_EQ(kx_render_issue(kx, render, job, &record), KX_OK);
    EXPECT_EQ(kx_render_ready(kx, render, job, 0, &record), KX_OK);
    EXPECT_EQ(kx_render_end(kx, render, job), KX_OK);

    // A failed list allocation leaves no job.
    driver.script(KX_ERROR_MALLOC);
    job = reinterpret_cast<kx_render_job>(&record);
    // The job pointer was set to a bogus non-null value first, so the null check shows that a
    // failed begin clears the output.
    EXPECT_EQ(kx_render_begin(kx, render, &job), KX_ERROR_MALLOC);
    EXPECT_EQ(job, nullptr);

    // An area the driver hands out past the mapping is never written: given back.
    driver.clear();
    // The area starts 2048 bytes before the end of the 1 MiB mapping and is 4096 long, so its
    // second half lies outside. Begin must check offset plus size before it writes the marker.
    script_area(0x52, kMappedBytes - 2048, 4096);
    EXPECT_EQ(kx_render_begin(kx, render, &job), KX_ERROR_PROGRAM);
    EXPECT_EQ(job, nullptr);
    ASSERT_EQ(driver.sent(kFree).size(), 1u);
    EXPECT_EQ(driver.sent(kFree)[0].word(5), 0x52u);
}

// A closed context has to be recognised from its pointer value alone, since its memory may be
// gone. The checks run in a fixed order: the null job passed to issue and push goes unreported,
// because the context is refused first.
TEST_F(Render, ContextsUsedAfterCloseAreRefused)
{
    kx_render_handle closed = render;
    ASSERT_EQ(kx_render_close(kx, render), KX_OK);
    // Cleared so that TearDown doesn't close the context a second time.
    render = nullptr;
    driver.clear();
    kx_render_job job = nullptr;
    int value = 0;
    EXPECT_EQ(kx_render_close(kx, closed), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_render_begin(kx, closed, &job), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_render_issue(kx, closed, job, nullptr), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_render_option_get(kx, closed, 1, &value), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_render_push_image(kx, closed, job, nullptr), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_render_memory_info(kx, closed, &value, nullptr, nullptr), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_render_begin(kx, nullptr, &job), KX_ERROR_PARAMETER);
    // The option calls report a null handle as KX_ERROR_PARAMETER, unlike begin, which answers
    // KX_ERROR_KXNULL. Callers can see the difference, so a shared check must not merge the two.
    EXPECT_EQ(kx_render_option_set(nullptr, closed, 1, 1), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_render_option_get(kx, nullptr, 1, &value), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_render_begin(nullptr, closed, &job), KX_ERROR_KXNULL);
    EXPECT_TRUE(driver.requests().empty());
}

// The close goes on after a failed unmap, and reports it.
TEST_F(Render, AFailedUnmapIsTheClosesError)
{
    driver.script(Answer{});          // 117
    driver.script(KX_ERROR_TRANSFER); // the unmap
    EXPECT_EQ(kx_render_close(kx, render), KX_ERROR_TRANSFER);
    EXPECT_EQ(driver.sent(kMapMemory).size(), 1u);
    // The context is gone even though the close returned an error. A caller must drop the pointer
    // after the first close and not retry, as the second attempt shows.
    kx_render_handle closed = render;
    render = nullptr;
    EXPECT_EQ(kx_render_close(kx, closed), KX_ERROR_KXMAGIC);
}

// The id is given at begin, not at issue: the second job begun is issued first and still carries 2
// in word 4. The two 4096-byte lists sit side by side at 0x10000 and 0x11000, so neither
// overwrites the other.
TEST_F(Render, JobIdsCountUpPerContext)
{
    kx_render_job a = begin(), b = begin(0x11000);
    driver.clear();
    driver.script(Answer{});
    ASSERT_EQ(kx_render_issue(kx, render, b, nullptr), KX_OK);
    EXPECT_EQ(driver.requests().at(0).word(4), 2u);
    EXPECT_EQ(kx_render_end(kx, render, a), KX_OK);
    EXPECT_EQ(kx_render_end(kx, render, b), KX_OK);
}

// Takes one buffer through malloc, realloc, push and free. The description's version selects its
// layout, and the id, offset and size granted by the driver stay with the buffer throughout.
TEST_F(Render, BuffersByDescriptionVersion)
{
    driver.trace_flags = 0;
    kx_render_buffer_desc_v2 v2{1920, 1080, 4147200, 64, 0x2000000, 7};
    kx_render_buffer b = nullptr;
    // The driver grants 4149248 bytes for the 4147200 asked, so the later requests show which size
    // is kept. The offset equals the mapping's length: a buffer may lie outside the mapped memory,
    // which a job list may not.
    script_area(0x99, 0x100000, 4149248);
    ASSERT_EQ(kx_render_malloc(kx, render, &b, 2, 0, &v2), KX_OK);
    auto alloc = expected(64, kAlloc,
                          {{8, 1920}, {9, 1080}, {7, 4147200}, {13, 64}, {11, 0x2000000}, {12, 7}});
    EXPECT_EQ(driver.requests().at(0).words, alloc);

    // Version 2 descriptions cannot reallocate; other versions are unknown.
    kx_render_buffer_desc_v1 v1{1920, 0, 0, 0, 1280, 720, 2560, 0x2000000, 7, 0};
    EXPECT_EQ(kx_render_realloc(kx, render, b, 2, 0, &v2), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_render_realloc(kx, render, b, 4, 0, &v1), KX_ERROR_VERSION);
    v1.kind = 1;
    EXPECT_EQ(kx_render_realloc(kx, render, b, 1, 0, &v1),
              KX_ERROR_PARAMETER); // first word differs
    // The first word has to match the one the buffer was allocated with, here the 1920 of its
    // version 2 description. The value 1 was refused for that reason.
    v1.kind = 1920;
    driver.clear();
    driver.script(
        Answer{KX_OK, {{8, 1280}, {9, 720}, {10, 2560}, {11, 0x2000000}, {12, 7}, {13, 0}}});
    ASSERT_EQ(kx_render_realloc(kx, render, b, 1, 0, &v1), KX_OK);
    // Words 5 to 7 name the existing area with its granted size, 4149248, and words 8 to 12 carry
    // the new geometry.
    auto realloc = expected(64, kRealloc,
                            {{5, 0x99},
                             {6, 0x100000},
                             {7, 4149248},
                             {8, 1280},
                             {9, 720},
                             {10, 2560},
                             {11, 0x2000000},
                             {12, 7}});
    EXPECT_EQ(driver.requests().at(0).words, realloc);

    // Pushed, the buffer's new geometry is what the list carries.
    kx_render_job job = begin();
    ASSERT_EQ(kx_render_push_image(kx, render, job, b), KX_OK);
    // A record starts with a tag word: three opcode letters from the low byte up, and the payload
    // length in bytes on top. "PUI" with 32 bytes gives 0x20495550, followed by eight words, so an
    // image record takes nine.
    EXPECT_EQ(list(0x10000, 10), (std::vector<uint32_t>{kMarker, tag("PUI", 32), 0x100000, 1280,
                                                        720, 2560, 0x2000000, 7, 0, 0}));

    driver.clear();
    EXPECT_EQ(kx_render_free(kx, render, b), KX_OK);
    auto free = expected(64, kFree, {{5, 0x99}, {6, 0x100000}, {7, 4149248}});
    EXPECT_EQ(driver.requests().at(0).words, free);
    // Freed twice, or used after free: refused without a request.
    driver.clear();
    EXPECT_EQ(kx_render_free(kx, render, b), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_render_push_image(kx, render, job, b), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_render_free(kx, render, nullptr), KX_ERROR_BUFFER_NULL);
    EXPECT_TRUE(driver.requests().empty());

    // Unknown versions and empty sizes allocate nothing.
    EXPECT_EQ(kx_render_malloc(kx, render, &b, 4, 0, &v2), KX_ERROR_VERSION);
    EXPECT_EQ(b, nullptr);
    v2.ysize = 0;
    EXPECT_EQ(kx_render_malloc(kx, render, &b, 2, 0, &v2), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
}

// A transfer may end exactly at the buffer's end but not one byte later. With 512 bytes, 0 + 512
// and 256 + 256 pass, while 0 + 513 and 1 + 512 are refused before a request is sent.
TEST_F(Render, DmaStaysInsideTheBuffer)
{
    kx_render_buffer b = buffer(16, 16, 0x40000, 512);
    std::vector<uint8_t> host(513);
    driver.clear();
    EXPECT_EQ(kx_render_dma(kx, render, 1, b, host.data(), 0, 512, nullptr), KX_OK);
    EXPECT_EQ(kx_render_dma(kx, render, 0, b, host.data(), 256, 256, nullptr), KX_OK);
    EXPECT_EQ(kx_render_dma(kx, render, 1, b, host.data(), 0, 513, nullptr), KX_ERROR_BUFFERSIZE);
    EXPECT_EQ(kx_render_dma(kx, render, 1, b, host.data(), 1, 512, nullptr), KX_ERROR_BUFFERSIZE);
    auto sent = driver.sent(77);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].word(9), 0x40000u);
    EXPECT_EQ(sent[0].word(6), 512u);
    // The board address is the area's offset plus the transfer's: 0x40000 + 256 = 0x40100.
    EXPECT_EQ(sent[1].word(9), 0x40100u);
    EXPECT_EQ(sent[1].word(7), 1u);

    // The extended form moves argument 7 into the buffer and checks size + argument 5.
    driver.clear();
    // Here 256 + 256 just reaches 512 and passes; the next call, with 257, is one over. The
    // argument 8 shows up in the board address, 0x40008.
    EXPECT_EQ(kx_render_dmaex(kx, render, 1, b, host.data(), 256, 256, 2, 8, 3, 4, 5, nullptr),
              KX_OK);
    EXPECT_EQ(kx_render_dmaex(kx, render, 1, b, host.data(), 256, 257, 2, 8, 3, 4, 5, nullptr),
              KX_ERROR_BUFFERSIZE);
    sent = driver.sent(77);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].word(8), 2u);
    EXPECT_EQ(sent[0].word(9), 0x40008u);
    EXPECT_EQ(sent[0].word(10), 256u);
    EXPECT_EQ(sent[0].word(11), 2u);
    EXPECT_EQ(sent[0].word(12), 3u);
}

TEST_F(Render, MemoryInfoAndOptions)
{
    // The driver reports bytes and the API returns whole MiB, rounded down: the 5 bytes beyond 100
    // MiB vanish.
    driver.script(Answer{KX_OK, {{4, 512u << 20}, {5, (100u << 20) + 5}, {6, 64u << 20}}});
    int total = 0, free = 0, largest = 0;
    ASSERT_EQ(kx_render_memory_info(kx, render, &total, &free, &largest), KX_OK);
    EXPECT_EQ(total, 512);
    EXPECT_EQ(free, 100);
    EXPECT_EQ(largest, 64);
    EXPECT_EQ(driver.requests().at(0).words, kxtest::empty_block(60, driver.key, kMemoryInfo));

    driver.clear();
    int value = 0;
    EXPECT_EQ(kx_render_option_set(kx, render, KX_RENDER_OPTION_CONTEXT, 3), KX_OK);
    EXPECT_EQ(kx_render_option_get(kx, render, KX_RENDER_OPTION_CONTEXT, &value), KX_OK);
    EXPECT_EQ(value, 3);
    EXPECT_TRUE(driver.requests().empty()); // kept in the context
    // Options other than the context one go to the driver. The value is sent as its two's
    // complement word, so -4 becomes 0xfffffffc. The answer for the get is scripted after this
    // call, as the set would otherwise consume it.
    EXPECT_EQ(kx_render_option_set(kx, render, 12, -4), KX_OK);
    driver.script(Answer{KX_OK, {{5, 77}}});
    EXPECT_EQ(kx_render_option_get(kx, render, 12, &value), KX_OK);
    EXPECT_EQ(value, 77);
    auto set = expected(40, kOptionSet, {{4, 12}, {5, 0xfffffffc}});
    auto get = expected(40, kOptionGet, {{4, 12}});
    EXPECT_EQ(driver.requests().at(0).words, set);
    EXPECT_EQ(driver.requests().at(1).words, get);
    EXPECT_EQ(kx_render_option_get(kx, render, 12, nullptr), KX_ERROR_PARAMETER);
}

// Version 1 and 2 values become 16.16 fixed point, rounded to nearest with halves away from zero:
// half a unit becomes 1, minus half a unit 0xffffffff, and 0.1 (6553.6) becomes 6554. Truncation
// would give 0, 0 and 6553.
TEST_F(Render, MatrixRecordsAndFixedPointRounding)
{
    kx_render_job job = begin();
    double v1[14] = {1.0, -0.5, 0.25, 1.0 / 65536 / 2, -1.0 / 65536 / 2, 0, 0, 0, 0, 2, -2,
                     0.1, -0.1, 0};
    ASSERT_EQ(kx_render_push_matrix(kx, render, job, 1, 0, v1), KX_OK);
    std::vector<uint32_t> expected{kMarker, tag("MAT", 56), 0x10000,    0xffff8000, 0x4000,
                                   1,       0xffffffff,     0,          0,          0,
                                   0,       0x20000,        0xfffe0000, 6554,       0xffffe666,
                                   0};
    EXPECT_EQ(list(0x10000, expected.size()), expected);

    kx_render_matrix_v2 v2{};
    v2.value[17] = 1.5;
    v2.unit = 1;
    ASSERT_EQ(kx_render_push_matrix(kx, render, job, 2, 0, &v2), KX_OK);
    // The first record ends at word 16: marker, tag and 14 values. This one is 20 words long, a
    // tag, 18 values and the unit, so value[17] lands in record[18] as 1.5 * 65536 = 0x18000.
    auto record = list(0x10000 + 16 * 4, 21);
    EXPECT_EQ(record[0], tag("MAT", 76));
    EXPECT_EQ(record[18], 0x18000u);
    EXPECT_EQ(record[19], 1u);
    EXPECT_EQ(record[20], 0u); // nothing past the record

    // Version 3 has no values to convert: its three words are copied as they are, behind the 36
    // words used so far.
    kx_render_matrix_v3 v3{0x11, 0x22, 1};
    ASSERT_EQ(kx_render_push_matrix(kx, render, job, 3, 0, &v3), KX_OK);
    EXPECT_EQ(list(0x10000 + 36 * 4, 4), (std::vector<uint32_t>{tag("MAT", 12), 0x11, 0x22, 1}));

    // The unit index equal to the unit count, then an unknown version.
    v2.unit = 2;
    EXPECT_EQ(kx_render_push_matrix(kx, render, job, 2, 0, &v2), KX_ERROR_WRONG_HARDWARE);
    EXPECT_EQ(kx_render_push_matrix(kx, render, job, 4, 0, &v2), KX_ERROR_NOTIMPLEMENTED);
}

// A record must leave at least one word free for the terminator, so a push is refused when the
// space left equals the record's length. The list has 3840 / 4 = 960 words, the reply area being
// excluded.
TEST_F(Render, ExactlyTheRecordLengthLeftIsRefused)
{
    kx_render_job job = begin();
    kx_render_buffer b = buffer(64, 64, 0x40000, 8192);
    // 1 + 105 * 9 = 946 words used: 14 left.
    for (int i = 0; i < 105; ++i)
        ASSERT_EQ(kx_render_push_image(kx, render, job, b), KX_OK);
    const double drx[4] = {};
    ASSERT_EQ(kx_render_push_drx(kx, render, job, 1, 0, drx), KX_OK);      // 9 left
    EXPECT_EQ(kx_render_push_image(kx, render, job, b), KX_ERROR_PROGRAM); // 9 words, 9 left
    ASSERT_EQ(kx_render_push_drx(kx, render, job, 1, 0, drx), KX_OK);      // 5 words: 4 left
    const kx_render_debayer debayer{0, 0, 0};
    EXPECT_EQ(kx_render_push_debayer(kx, render, job, 1, 0, &debayer), KX_ERROR_PROGRAM);
    // The terminator goes into the last word of the list, short of the reply area.
    memory[(0x10000 + 4096 - 256) / 4] = 0xabcdef;
    // 946 words plus two DRX records of five make 956, so the second DRX starts at word 951 and
    // the terminator goes to word 956. The value planted at the start of the reply area must
    // survive the issue.
    driver.script(Answer{});
    ASSERT_EQ(kx_render_issue(kx, render, job, nullptr), KX_OK);
    EXPECT_EQ(list(0x10000, 957)[951], tag("DRX", 16));
    EXPECT_EQ(list(0x10000, 957)[956], 0u);
    EXPECT_EQ(memory[(0x10000 + 4096 - 256) / 4], 0xabcdefu);
}

TEST_F(Render, ImageRecords)
{
    kx_render_job job = begin();
    kx_render_buffer b = buffer(720, 576, 0x40000, 829440);
    ASSERT_EQ(kx_render_push_image(kx, render, job, b), KX_OK);
    ASSERT_EQ(kx_render_push_mask(kx, render, job, b), KX_OK);
    ASSERT_EQ(kx_render_pop_image(kx, render, job, b), KX_OK);
    ASSERT_EQ(kx_render_push_render(kx, render, job, b), KX_OK);
    // The address is the area's offset plus the description's fourth field, 0x40000 + 16. A free
    // names the plain offset instead, so the two must not be mixed up.
    const std::vector<uint32_t> geometry{0x40010, 720, 576, 0, 0x10000, 5, 0, 0};
    std::vector<uint32_t> expected{kMarker};
    // Pushing a render target writes the same opcode as popping an image, hence "POI" twice. Four
    // records of nine words follow the marker.
    for (const char *opcode : {"PUI", "PUM", "POI", "POI"}) {
        expected.push_back(tag(opcode, 32));
        expected.insert(expected.end(), geometry.begin(), geometry.end());
    }
    EXPECT_EQ(list(0x10000, expected.size()), expected);
}

TEST_F(Render, ImageTracesNameTheJobAndTheImage)
{
    kx_close(kx);
    driver.trace_flags = KX_TRACE_RENDER;
    kx = driver.open();
    // The old context belonged to the handle just closed, so its pointer is dropped before a new
    // one is opened. The new handle sends the region queries again, which is why open_render
    // scripts them.
    render = nullptr;
    open_render(full_board());
    kx_render_job job = begin();
    kx_render_buffer b = buffer(720, 576, 0x40000, 829440);
    driver.clear();
    ASSERT_EQ(kx_render_push_render(kx, render, job, b), KX_OK);
    // The null matrix is reported although version 9 is unknown too, so the pointer is checked
    // before the version. The trace line of a failed push still names the job.
    EXPECT_EQ(kx_render_push_matrix(kx, render, job, 9, 0, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(
        driver.trace_lines(),
        (std::vector<std::string>{"kx_render_push_render(kx,000001,720x576/00010000) = KX_OK\n",
                                  std::string("kx_render_push_matrix(kx,000001) = ") +
                                      kx_geterrortext(KX_ERROR_PARAMETER) + "\n"}));

    // Closing names every job it ends; the buffer goes with the context.
    driver.clear();
    ASSERT_EQ(kx_render_close(kx, render), KX_OK);
    render = nullptr;
    EXPECT_EQ(driver.trace_lines(),
              (std::vector<std::string>{"kx_render_close(kx) close buffer:000001 state:1\n",
                                        "kx_render_close(kx,) = KX_OK\n"}));
    // The job's list is freed first, then the buffer, which nobody freed by hand; closing the
    // context releases both.
    auto frees = driver.sent(kFree);
    ASSERT_EQ(frees.size(), 2u);
    EXPECT_EQ(frees[1].word(6), 0x40000u);
}

// Reopens the context on a weaker board and checks that each step compares itself with the
// capabilities and the image pushed last. Refused steps write nothing, which the word offset at
// the end depends on.
TEST_F(Render, UnitChecksOfTheOtherSteps)
{
    kx_render_close(kx, render);
    render = nullptr;
    // The handle has already sent its region queries in SetUp, so they must not be scripted again:
    // the extra answers would go to the wrong requests.
    open_render({{6, 0}, {7, 1}, {44, 1}, {45, 0}, {46, 720}, {48, 100}, {43, 1}}, false);
    kx_render_job job = begin();
    kx_render_buffer small = buffer(720, 576, 0x40000, 829440);
    kx_render_buffer wide = buffer(1280, 720, 0x100000, 1843200, 0x78);
    ASSERT_EQ(kx_render_push_image(kx, render, job, small), KX_OK);

    // Wipe kinds are restricted by capability word 7.
    kx_render_wipe wipe{1, {2, 3, 4}};
    EXPECT_EQ(kx_render_push_wipe(kx, render, job, 1, 0, &wipe), KX_ERROR_PARAMETER);
    wipe.kind = 34;
    EXPECT_EQ(kx_render_push_wipe(kx, render, job, 2, 0, &wipe), KX_ERROR_VERSION);
    EXPECT_EQ(kx_render_push_wipe(kx, render, job, 1, 0, &wipe), KX_OK);

    // No pop unit, no 1D, 3D LUT or DRX unit.
    EXPECT_EQ(kx_render_pop_image(kx, render, job, small), KX_ERROR_WRONG_HARDWARE);
    kx_render_lut lut{&wipe, 0x4000, 0, 0};
    EXPECT_EQ(kx_render_push_1dlut(kx, render, job, 1, 0, &lut), KX_ERROR_WRONG_HARDWARE);
    EXPECT_EQ(kx_render_push_3dlut(kx, render, job, 1, 0, &lut), KX_ERROR_WRONG_HARDWARE);
    const double drx[4] = {};
    EXPECT_EQ(kx_render_push_drx(kx, render, job, 1, 0, drx), KX_ERROR_WRONG_HARDWARE);

    // The debayer is limited to the image width of capability word 48.
    kx_render_debayer debayer{1, 2, 3};
    EXPECT_EQ(kx_render_push_debayer(kx, render, job, 1, 0, &debayer), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_render_push_debayer(kx, render, job, 2, 0, &debayer), KX_ERROR_VERSION);
    debayer.enable = 0;
    ASSERT_EQ(kx_render_push_debayer(kx, render, job, 1, 0, &debayer), KX_OK);

    struct Case {
        kx_render_buffer target;
        int type;
        kx_render_scaler p;
        int result;
    };
    // Types 1 and 2 give the output size in pixels, type 3 gives 16.16 ratios where 0x10000 keeps
    // the size. The source is the 720x576 image pushed earlier, so 721 and 0x10001 would both
    // enlarge it. The wide target exceeds the 720 of capability word 46 and passes only unscaled.
    const Case cases[] = {
        {nullptr, 1, {{360, 288}}, KX_ERROR_PARAMETER},
        {small, 1, {{360, 288, 1}}, KX_ERROR_NOTIMPLEMENTED},
        {small, 3, {{0x8000, 0x8000, 0, 1}}, KX_ERROR_NOTIMPLEMENTED},
        {small, 2, {{360, 288, 0, 0, 65536}}, KX_ERROR_PARAMETER},
        {small, 4, {{360, 288}}, KX_ERROR_VERSION},
        {small, 1, {{721, 576}}, KX_ERROR_PARAMETER},         // no upscaling
        {small, 3, {{0x10001, 0x10000}}, KX_ERROR_PARAMETER}, // no upscaling
        {wide, 1, {{360, 288}}, KX_ERROR_PARAMETER},          // wider than the scaler's output
        {wide, 1, {{720, 576}}, KX_OK},                       // the same size needs no scaler
        {wide, 3, {{0x10000, 0x10000}}, KX_OK},
        {small, 2, {{360, 288, 0, 0, -65535, 9}}, KX_OK},
        {small, 3, {{0x8000, 0x4000, 0, 0, 5, 6}}, KX_OK},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kx_render_push_scaler(kx, render, job, c.target, c.type, 0, &c.p), c.result)
            << c.type << " " << c.p.p[0];
    // Skips 33 words: marker, image (9), wipe (5), debayer (4) and the two unscaled scaler records
    // (7 each). In the records compared, the last two parameters appear in swapped order, and the
    // 9 is stored as 3 while the 6 stays 6.
    std::vector<uint32_t> tail = list(0x10000 + (1 + 9 + 5 + 4 + 7 * 2) * 4, 14);
    EXPECT_EQ(tail, (std::vector<uint32_t>{tag("SCA", 24), 360, 288, 0, 0, 3, 0xffff0001,
                                           tag("SCZ", 24), 0x8000, 0x4000, 0, 0, 6, 5}));
}

// The first value is scaled by 65536, the second and third by 65300, so 1.0 gives 65536 in one
// place and 65300 in the next. The 1.5 is out of range, but an unknown version is reported before
// it.
TEST_F(Render, DrxRangesAndScaling)
{
    kx_render_job job = begin();
    const double bad[4] = {0.5, 1.5, 0, 0};
    EXPECT_EQ(kx_render_push_drx(kx, render, job, 1, 0, bad), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_render_push_drx(kx, render, job, 3, 0, bad), KX_ERROR_VERSION);
    const double good[4] = {1.0, 1.0, 0.5, 0};
    ASSERT_EQ(kx_render_push_drx(kx, render, job, 1, 0, good), KX_OK);
    EXPECT_EQ(list(0x10000, 6),
              (std::vector<uint32_t>{kMarker, tag("DRX", 16), 0x10000, 65300, 32650, 0}));
}

// A table is stored on the board as four packed 4096-byte quarters, whatever the source layout.
// The context caches it by content, so pushing equal data again needs no upload, while a change at
// the same address does.
TEST_F(Render, OneDimensionalTablesByLayout)
{
    kx_render_job job = begin();
    // 16400 bytes: four 4096-byte tables each followed by a word.
    std::vector<uint32_t> source(16400 / 4);
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint32_t>(i);
    kx_render_lut lut{source.data(), 16400, 1, KX_RENDER_LUT_NORMALIZED};
    script_area(0x61, 0x30000, 0x4000);
    ASSERT_EQ(kx_render_push_1dlut(kx, render, job, 1, 0, &lut), KX_OK);
    auto alloc = driver.sent(kAlloc).back();
    EXPECT_EQ(alloc.word(4), 1u);
    EXPECT_EQ(alloc.word(7), 0x4000u);
    // Source table t begins at word 1025 * t because of the word behind each table, but is packed
    // to 1024 * t on the board. The skipped words 1024, 2049, 3074 and 4099 travel in the LTX
    // record instead.
    for (uint32_t t = 0; t < 4; ++t) {
        EXPECT_EQ(memory[0x30000 / 4 + t * 1024], t * 1025) << t;
        EXPECT_EQ(memory[0x30000 / 4 + t * 1024 + 1023], t * 1025 + 1023) << t;
    }
    EXPECT_EQ(list(0x10000, 12),
              (std::vector<uint32_t>{kMarker, tag("LTN", 16), 0x30000, 0x4000, 1, 0, tag("LTX", 20),
                                     16400, 1024, 2049, 3074, 4099}));

    // The same table again (the job reused) takes the cached one.
    ASSERT_EQ(kx_render_reuse(kx, render, job), KX_OK);
    driver.clear();
    ASSERT_EQ(kx_render_push_1dlut(kx, render, job, 1, 0, &lut), KX_OK);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(list(0x10000, 3), (std::vector<uint32_t>{kMarker, tag("SDM", 0), tag("LTN", 16)}));

    // A changed table replaces the cached one when the list no longer uses it.
    ASSERT_EQ(kx_render_reuse(kx, render, job), KX_OK);
    source[0] = 99;
    // The old table is freed before the new one is allocated, so the answers have to be scripted
    // in that order.
    script_area(0, 0, 0); // the free
    script_area(0x62, 0x34000, 0x4000);
    ASSERT_EQ(kx_render_push_1dlut(kx, render, job, 1, 0, &lut), KX_OK);
    EXPECT_EQ(driver.sent(kFree).back().word(5), 0x61u);
    EXPECT_EQ(memory[0x34000 / 4], 99u);

    // 4096 bytes fill each quarter of the board table.
    std::vector<uint8_t> small(4096, 7);
    // This table goes to unit 0, which has none yet, so no free is scripted before the allocation.
    // Word 3 * 1024 + 1023 is the last of the fourth quarter, proof that the copy was repeated to
    // the end.
    lut = {small.data(), 4096, 0, 0};
    script_area(0x63, 0x38000, 0x4000);
    ASSERT_EQ(kx_render_push_1dlut(kx, render, job, 1, 0, &lut), KX_OK);
    EXPECT_EQ(memory[0x38000 / 4 + 3 * 1024 + 1023], 0x07070707u);

    struct Case {
        uint32_t size;
        int version;
        const void *data;
        int result;
    };
    // 65552 bytes are four tables of 16384 bytes, each followed by a word: the layout of the
    // 16400-byte source at four times the table size. The size is therefore valid and the board is
    // what refuses it.
    std::vector<uint8_t> big(65552);
    const Case cases[] = {
        {4097, 1, small.data(), KX_ERROR_PARAMETER},
        {4096, 2, small.data(), KX_ERROR_NOTIMPLEMENTED},
        {4096, 1, nullptr, KX_ERROR_PARAMETER},
        {65552, 1, big.data(), KX_ERROR_WRONG_HARDWARE}, // a board without large tables
    };
    for (const Case &c : cases) {
        kx_render_lut bad{c.data, c.size, 0, 0};
        EXPECT_EQ(kx_render_push_1dlut(kx, render, job, c.version, 0, &bad), c.result) << c.size;
    }
    lut.unit = 2;
    EXPECT_EQ(kx_render_push_1dlut(kx, render, job, 1, 0, &lut), KX_ERROR_WRONG_HARDWARE);
}

// A cube has one accepted size, 0x8000 bytes, and one unit on this board. The refused cases leave
// the list untouched, so the CM3 record of the valid push still lands directly behind the marker.
TEST_F(Render, ThreeDimensionalTables)
{
    kx_render_job job = begin();
    std::vector<uint8_t> cube(0x8000, 3);
    kx_render_lut lut{cube.data(), 0x8000, 0, 0};
    struct Case {
        kx_render_lut lut;
        int version;
        int result;
    };
    const Case cases[] = {
        {{cube.data(), 0x7fff, 0, 0}, 1, KX_ERROR_PARAMETER},
        {{cube.data(), 0x8000, 0, 1}, 1, KX_ERROR_PARAMETER},
        {{nullptr, 0x8000, 0, 0}, 1, KX_ERROR_PARAMETER},
        {{cube.data(), 0x8000, 1, 0}, 1, KX_ERROR_WRONG_HARDWARE},
        {{cube.data(), 0x8000, 0, 0}, 2, KX_ERROR_VERSION},
    };
    for (const Case &c : cases)
        EXPECT_EQ(kx_render_push_3dlut(kx, render, job, c.version, 0, &c.lut), c.result);
    script_area(0x70, 0x50000, 0x8000);
    ASSERT_EQ(kx_render_push_3dlut(kx, render, job, 1, 0, &lut), KX_OK);
    EXPECT_EQ(memory[0x50000 / 4 + 100], 0x03030303u);
    EXPECT_EQ(list(0x10000, 6),
              (std::vector<uint32_t>{kMarker, tag("CM3", 16), 0x50000, 0x8000, 0, 0}));
}

// An encode takes its dimensions from the image pushed before it, so without one it is refused.
// Its output area belongs to the job: the reply is copied from there once the job has finished,
// and end frees it.
TEST_F(Render, EncodeAndItsReply)
{
    kx_render_job job = begin();
    kx_render_jpeg2000_encode encode{4096, 250000, 5, 3, 0, {}};
    EXPECT_EQ(kx_render_push_jpeg2000_encode(kx, render, job, 1, 0, &encode),
              KX_ERROR_PROGRAM); // no image
    kx_render_buffer b = buffer(64, 32, 0x40000, 4096);
    ASSERT_EQ(kx_render_push_image(kx, render, job, b), KX_OK);
    EXPECT_EQ(kx_render_push_jpeg2000_encode(kx, render, job, 2, 0, &encode), KX_ERROR_VERSION);
    script_area(0x80, 0x60000, 4096);
    ASSERT_EQ(kx_render_push_jpeg2000_encode(kx, render, job, 1, 0, &encode), KX_OK);
    // Ten words for marker and image come first. The record holds the output area and its size,
    // the encode parameters, and 64 and 32 from the pushed image.
    EXPECT_EQ(list(0x10000 + 10 * 4, 11), (std::vector<uint32_t>{tag("JPE", 40), 0x60000, 4096,
                                                                 250000, 5, 3, 0, 64, 32, 0, 0}));

    int encoded = 0;
    std::vector<uint8_t> out(16);
    EXPECT_EQ(kx_render_reply_jpeg2000_encoded(kx, render, job, out.data(), 16, &encoded),
              KX_ERROR_NOTREADY);
    driver.script(Answer{});
    ASSERT_EQ(kx_render_issue(kx, render, job, nullptr), KX_OK);
    // The board leaves the codestream's length in the reply area.
    memory[(0x10000 + 4096 - 256) / 4 + 2] = 12;
    std::memcpy(&memory[0x60000 / 4], "codestream!!", 12);
    // The codestream is 12 bytes and the caller offers 11. The call fails but still returns the
    // needed length, so the caller can come back with a larger buffer.
    EXPECT_EQ(kx_render_reply_jpeg2000_encoded(kx, render, job, out.data(), 11, &encoded),
              KX_ERROR_BUFFERSIZE);
    EXPECT_EQ(encoded, 12);
    ASSERT_EQ(kx_render_reply_jpeg2000_encoded(kx, render, job, out.data(), 16, &encoded), KX_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(out.data()), 12), "codestream!!");
    // Freed with the job.
    driver.clear();
    EXPECT_EQ(kx_render_end(kx, render, job), KX_OK);
    EXPECT_EQ(driver.sent(kFree).size(), 2u);
}

// Uses a plain TEST, since the fixture's SetUp requires a render context to open and this backend
// refuses that. The arguments are mostly null, so the backend check must come before every
// argument check.
TEST(RenderBackend, EveryRenderFunctionIsNotImplementedOnTheSecondBackend)
{
    RecordingDriver driver;
    driver.device_type = 6;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    driver.clear();
    kx_render_handle render = nullptr;
    kx_render_job job = nullptr;
    int value = 0;
    const int results[] = {
        kx_render_open(kx, &render),
        kx_render_close(kx, render),
        kx_render_begin(kx, render, &job),
        kx_render_reuse(kx, render, job),
        kx_render_issue(kx, render, job, nullptr),
        kx_render_issue_imageid(kx, render, job, nullptr, nullptr),
        kx_render_ready(kx, render, job, 0, nullptr),
        kx_render_end(kx, render, job),
        kx_render_malloc(kx, render, nullptr, 2, 0, nullptr),
        kx_render_realloc(kx, render, nullptr, 1, 0, nullptr),
        kx_render_memory_info(kx, render, &value, &value, &value),
        kx_render_free(kx, render, nullptr),
        kx_render_dma(kx, render, 1, nullptr, nullptr, 0, 0, nullptr),
        kx_render_dmaex(kx, render, 1, nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr),
        kx_render_push_matrix(kx, render, job, 1, 0, nullptr),
        kx_render_push_1dlut(kx, render, job, 1, 0, nullptr),
        kx_render_push_3dlut(kx, render, job, 1, 0, nullptr),
        kx_render_push_debayer(kx, render, job, 1, 0, nullptr),
        kx_render_push_drx(kx, render, job, 1, 0, nullptr),
        kx_render_push_scaler(kx, render, job, nullptr, 1, 0, nullptr),
        kx_render_push_wipe(kx, render, job, 1, 0, nullptr),
        kx_render_push_image(kx, render, job, nullptr),
        kx_render_push_mask(kx, render, job, nullptr),
        kx_render_push_render(kx, render, job, nullptr),
        kx_render_pop_image(kx, render, job, nullptr),
        kx_render_push_jpeg2000_decode(kx, render, job, 1, 0, nullptr),
        kx_render_push_jpeg2000_encode(kx, render, job, 1, 0, nullptr),
        kx_render_reply_jpeg2000_encoded(kx, render, job, nullptr, 0, nullptr),
        kx_render_option_set(kx, render, 1, 1),
        kx_render_option_get(kx, render, 1, &value),
    };
    // The index printed on a failure is the call's position in the array, counted from 0: 8, for
    // example, is kx_render_malloc.
    for (size_t i = 0; i < std::size(results); ++i)
        EXPECT_EQ(results[i], KX_ERROR_NOTIMPLEMENTED) << i;
    EXPECT_TRUE(driver.requests().empty());
    kx_close(kx);
}

} // namespace
