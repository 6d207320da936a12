/*
 * Checks the ancillary packets of a FIFO's buffers: on output they are packed into a word list in
 * the board's memory, on input they are unpacked from it one per call. The tests read or prepare
 * that list directly and compare it with the packets' fields. Jack 0 serves for output and jack 1
 * for input. A buffer has to be fetched before packets can be added or read, and fetching one
 * again starts a new cycle with an empty output list. The layout query goes through driver
 * requests instead, which a hook answers.
 */
#include "fifo/fifo_fixture.h"

#include <string>
#include <vector>

namespace {

using kxtest::FakeLayout;
using kxtest::FifoTest;

constexpr unsigned kFifo = 54;

// Makes a packet with fixed `did` and `sdid` and the data 1, 2, 3 and so on, so that its bytes are
// recognisable in the list. With the largest count used here, 255, the last byte is 255 and still
// fits.
kx_fifo_ancpacket packet(int line, int field, int count, int vanc = 1)
{
    kx_fifo_ancpacket p{};
    p.linenr = line;
    p.field = field;
    p.datacount = count;
    p.vanc = vanc;
    p.did = 0x61;
    p.sdid = 0x02;
    for (int i = 0; i < count; ++i)
        p.data[i] = static_cast<uint8_t>(i + 1);
    return p;
}

class AncTest : public FifoTest {
protected:
    // The flags have to be in place before the base class sets up the FIFO tests' handle.
    void SetUp() override
    {
        driver.trace_flags = KX_TRACE_FIFO;
        FifoTest::SetUp();
    }
};

TEST_F(AncTest, OutputPacketsGoToTheBuffersList)
{
    kx_fifo *fifo = open_fifo(0);
    // Makes the board hand out buffer 1, whose list is the one compared below.
    board.next_buffer = 1;
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    driver.clear();
    for (int line : {9, 10, 80}) {
        kx_fifo_ancpacket p = packet(line, 1, 0);
        ASSERT_EQ(kx_fifo_anc(kx, fifo, buffer, &p), KX_OK);
    }
    kx_fifo_ancpacket p = packet(81, 0, 5, 0);
    ASSERT_EQ(kx_fifo_anc(kx, fifo, buffer, &p), KX_OK);
    const uint32_t expected[] = {0,          0x00464E41, 0x000261c9, 0x000261ca, 0x044C4E41, 80,
                                 0x000261c0, 0x05026181, 0x04030201, 0x00000005, 0};
    EXPECT_EQ(std::memcmp(board.words_at(FakeLayout::anclist(1)), expected, sizeof expected), 0);
    EXPECT_TRUE(driver.requests().empty()); // no request
    // The packet is traced as field, line with V or H for `vanc`, `did`, `sdid` and data count.
    EXPECT_EQ(driver.trace_lines().at(0),
              "kx_fifo_anc(kx,pfifo=0,buffer,panc={1/9V/61/02/0}) = KX_OK\n");
    EXPECT_EQ(driver.trace_lines().at(3),
              "kx_fifo_anc(kx,pfifo=0,buffer,panc={0/81H/61/02/5}) = KX_OK\n");

    // A field-2 packet needs the buffer's flag.
    p = packet(12, 2, 0);
    EXPECT_EQ(kx_fifo_anc(kx, fifo, buffer, &p), KX_ERROR_PARAMETER);
    // The same packet passes once the flag is set on the buffer, so the refusal above depended on
    // nothing else.
    buffer->flags |= KX_FIFO_FLAG_ANC2;
    EXPECT_EQ(kx_fifo_anc(kx, fifo, buffer, &p), KX_OK);

    // The next cycle of the buffer starts an empty list.
    ASSERT_EQ(kx_fifo_putbuffer(kx, fifo, buffer, nullptr), KX_OK);
    // Asks for the same buffer number again; otherwise the check would look at the list of another
    // buffer.
    board.next_buffer = 1;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    EXPECT_EQ(board.words_at(FakeLayout::anclist(1))[1], 0u);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(AncTest, InputPacketsOneByOne)
{
    kx_fifo *fifo = open_fifo(1);
    const uint32_t list[] = {0,          0x00464E41, 0x000261c9, 0x044C4E41, 100,
                             0x03026181, 0x00636261, 0x00474E41, 0x00026185, 0};
    std::memcpy(board.words_at(FakeLayout::anclist(0)), list, sizeof list);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    driver.clear();
    struct Want {
        int line, field, vanc, count;
    };
    // Each call moves on to the next packet of the list, so the expected values must stand in list
    // order.
    for (const Want &w : {Want{9, 1, 1, 0}, Want{101, 1, 0, 3}, Want{5, 2, 0, 0}}) {
        kx_fifo_ancpacket p{};
        ASSERT_EQ(kx_fifo_anc(kx, fifo, buffer, &p), KX_OK);
        EXPECT_EQ(p.linenr, w.line);
        EXPECT_EQ(p.field, w.field);
        EXPECT_EQ(p.vanc, w.vanc);
        EXPECT_EQ(p.datacount, w.count);
        EXPECT_EQ(p.did, 0x61);
    }
    kx_fifo_ancpacket p{};
    EXPECT_EQ(kx_fifo_anc(kx, fifo, buffer, &p), KX_ERROR_NOTAVAILABLE);
    // The end of the list is lasting: another call neither starts over nor reads on.
    EXPECT_EQ(kx_fifo_anc(kx, fifo, buffer, &p), KX_ERROR_NOTAVAILABLE);
    // Three packets and two refusals at the end of the list; the refusals are traced as well.
    EXPECT_EQ(driver.trace_lines().size(), 5u); // flag 8 traces 149 too
    EXPECT_EQ(driver.trace_lines().at(1),
              "kx_fifo_anc(kx,pfifo=1,buffer,panc={1/101H/61/02/3}) = KX_OK\n");
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(AncTest, Checks)
{
    kx_fifo *out = open_fifo(0);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, out, &buffer, nullptr, 0), KX_OK);
    // A copy of a valid buffer with only its number changed, to 32 with the top bit set, so that
    // the number alone is the reason for the refusal.
    kx_fifo_buffer high = *buffer;
    high.id = static_cast<int32_t>(0x80000000u | 32);
    // Zeroed memory that is aligned like an object but carries no valid mark, so it must be
    // refused as a FIFO.
    alignas(8) unsigned char garbage[64] = {};
    kx_fifo *fake = reinterpret_cast<kx_fifo *>(garbage);
    kx_fifo_ancpacket p = packet(9, 0, 0);
    kx_fifo_ancpacket far = packet(65537, 0, 0);
    kx_fifo_ancpacket big = packet(9, 0, 255);
    EXPECT_EQ(kx_fifo_anc(nullptr, out, buffer, &p), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_fifo_anc(kx, nullptr, buffer, &p), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_fifo_anc(kx, out, nullptr, &p), KX_ERROR_BUFFER_NULL);
    EXPECT_EQ(kx_fifo_anc(kx, fake, buffer, &p), KX_ERROR_KXMAGIC);
    EXPECT_EQ(kx_fifo_anc(kx, out, &high, &p), KX_ERROR_PARAMETER);
    driver.clear();
    EXPECT_EQ(kx_fifo_anc(kx, out, buffer, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(driver.trace_lines().at(0),
              std::string("kx_fifo_anc(kx,pfifo=0,buffer,panc==NULL) = ") +
                  kx_geterrortext(KX_ERROR_PARAMETER) + "\n");
    EXPECT_EQ(kx_fifo_anc(kx, out, buffer, &far), KX_ERROR_PARAMETER);
    // The list holds 128 words: a 255-byte packet fits once from the start,
    // then the byte check of the position refuses it.
    EXPECT_EQ(kx_fifo_anc(kx, out, buffer, &big), KX_OK);
    // 255 bytes need 64 words, so two packets take 128 for the data alone and leave no room for
    // their headers.
    EXPECT_EQ(kx_fifo_anc(kx, out, buffer, &big), KX_ERROR_PROGRAM);
    EXPECT_EQ(kx_fifo_free(kx, out), KX_OK);
    // A buffer of the freed FIFO went with it: refused without being read
    // (the sanitizer build sees a read).
    EXPECT_EQ(kx_fifo_anc(kx, out, buffer, &p), KX_ERROR_KXMAGIC);
}

TEST_F(AncTest, AncDataSizesAndCalls)
{
    kx_fifo *fifo = open_fifo(0);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    uint8_t data[300] = {};
    // Refused for its size, as it is the first call of this cycle.
    EXPECT_EQ(kx_fifo_ancdata(kx, fifo, data, 300, nullptr), KX_ERROR_PARAMETER); // 256: too big
    // Fetching again without putting the buffer back is enough to start a new cycle.
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    EXPECT_EQ(kx_fifo_ancdata(kx, fifo, data, 248, nullptr), KX_OK);
    EXPECT_EQ(kx_fifo_ancdata(kx, fifo, data, 248, nullptr), KX_OK);
    // 248 bytes were accepted twice before, so it is the third call in one cycle that is refused,
    // not the size.
    EXPECT_EQ(kx_fifo_ancdata(kx, fifo, data, 248, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_fifo_ancdata(kx, fifo, data, 249, nullptr), KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_fifo_ancdata(kx, nullptr, data, 1, nullptr), KX_ERROR_KXNULL);
    // The last line belongs to the call with 249 bytes: the call without a FIFO after it left no
    // trace.
    EXPECT_EQ(driver.trace_lines().back(),
              std::string("kx_fifo_ancdata(kx,jack=0,buffer,buffersize=249,pcount) = ") +
                  kx_geterrortext(KX_ERROR_PARAMETER) + "\n");
    // A new cycle counts again.
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    EXPECT_EQ(kx_fifo_ancdata(kx, fifo, data, 10, nullptr), KX_OK);
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

// The text must match byte for byte, line breaks included. Its numbers are those of the rows that
// the hook in LayoutText answers.
const char *kLayoutText =
    "<?xml version=\"1.0\"?>\n<anclayout>\n"
    "<field fieldnr=\"0\">\n"
    "<repeat count=\"3\">\n<linenr>9</linenr>\n<hancsize>268</hancsize>\n<vancsize>3840</vancsize>\n</repeat>\n"
    "<repeat count=\"1\">\n<linenr>20</linenr>\n<hancsize>268</hancsize>\n<vancsize>0</vancsize>\n</repeat>\n"
    "</field>\n"
    "<field fieldnr=\"1\">\n"
    "<repeat count=\"3\">\n<linenr>9</linenr>\n<hancsize>268</hancsize>\n<vancsize>3840</vancsize>\n</repeat>\n"
    "<repeat count=\"1\">\n<linenr>20</linenr>\n<hancsize>268</hancsize>\n<vancsize>0</vancsize>\n</repeat>\n"
    "</field>\n"
    "</anclayout>\n";

TEST_F(AncTest, LayoutText)
{
    kx_fifo *fifo = open_fifo(0);
    int fail_field = -1;
    // Answers subcommand 16 itself and passes other requests on by returning nothing. Word 6 is
    // the field and word 7 the row. `fail_field` is captured by reference, so the test can switch
    // the failure on later.
    board.hook = [&fail_field](uint32_t *b) -> std::optional<int32_t> {
        if (b[2] != kFifo || b[5] != 16)
            return std::nullopt;
        if (static_cast<int>(b[6]) == fail_field)
            return KX_ERROR_NOTIMPLEMENTED;
        const uint32_t rows[][4] = {{9, 268, 3840, 3}, {20, 268, 0, 1}, {0, 0, 0, 0}};
        // Rows from 2 on get the line of zeros, which ends a field.
        const uint32_t *row = rows[b[7] < 2 ? b[7] : 2];
        b[8] = row[0];
        b[9] = row[1];
        b[10] = row[2];
        b[11] = row[3];
        return 0;
    };
    driver.clear();
    char text[1024];
    int required = 0;
    ASSERT_EQ(kx_fifo_anclayout(kx, fifo, text, sizeof text, &required), KX_OK);
    EXPECT_EQ(std::string(text), kLayoutText);
    EXPECT_EQ(required, static_cast<int>(std::strlen(kLayoutText)));
    auto request = kxtest::empty_block(64, driver.key, kFifo);
    request[5] = 16;
    request[6] = 1;
    request[7] = 2;
    // Two fields with two rows and an ending row each make 2 * 3 = 6 requests; the last one asks
    // for row 2 of field 1.
    EXPECT_EQ(sent(kFifo, 16).size(), 6u);
    EXPECT_EQ(sent(kFifo, 16).back().words, request);

    // Too small: 4, the full length still told.
    required = 0;
    char small[10];
    EXPECT_EQ(kx_fifo_anclayout(kx, fifo, small, sizeof small, &required), KX_ERROR_BUFFERSIZE);
    EXPECT_EQ(required, static_cast<int>(std::strlen(kLayoutText)));
    // Ten bytes hold the first nine characters and the terminating zero, so the cut text is still
    // a valid string.
    EXPECT_EQ(std::string(small), std::string(kLayoutText, 9));
    // Without a buffer only the length.
    required = 0;
    EXPECT_EQ(kx_fifo_anclayout(kx, fifo, nullptr, 0, &required), KX_OK);
    EXPECT_EQ(required, static_cast<int>(std::strlen(kLayoutText)));

    // A failing request ends the walk; the text is completed.
    fail_field = 1;
    ASSERT_EQ(kx_fifo_anclayout(kx, fifo, text, sizeof text, &required), KX_ERROR_NOTIMPLEMENTED);
    std::string expected(kLayoutText);
    // The opening tag with its line break has 20 characters. All between it and the closing tag is
    // erased, because field 1 fails on its first row but its tags are still written.
    const size_t second = expected.find("<field fieldnr=\"1\">\n") + 20;
    expected.erase(second, expected.find("</field>", second) - second);
    EXPECT_EQ(std::string(text), expected);
    // The hook refers to the local `fail_field`, so it is removed before that goes out of scope.
    board.hook = nullptr;
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

TEST_F(AncTest, PerBufferSettingsAreNotOffered)
{
    kx_fifo *fifo = open_fifo(0);
    kx_fifo_buffer *buffer = nullptr;
    ASSERT_EQ(kx_fifo_getbuffer(kx, fifo, &buffer, nullptr, 0), KX_OK);
    driver.clear();
    const int record[4] = {};
    EXPECT_EQ(kx_fifo_matrix(kx, fifo, buffer, record, sizeof record), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_fifo_lut(kx, fifo, buffer, record, sizeof record), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_fifo_bypass(kx, fifo, buffer, 1), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_fifo_linkencrypt(kx, fifo, buffer, record, sizeof record),
              KX_ERROR_NOTIMPLEMENTED);
    // A missing FIFO is reported first, so the arguments are checked even though the setting is
    // not implemented.
    EXPECT_EQ(kx_fifo_matrix(kx, nullptr, buffer, record, 0), KX_ERROR_KXNULL);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(kx_fifo_free(kx, fifo), KX_OK);
}

} // namespace
