/*
 * Checks the jack calls word by word against a recording driver. A test opens a handle, scripts
 * the answer to the next request, makes a call, and compares the block sent, the values handed
 * back and, where tracing is on, the trace lines. Trace flags and the device type are set before
 * open(), and a script has to be in place before the call it answers. The expected blocks are zero
 * except for the words a test sets, and fill patterns in the callers' records show which fields a
 * call wrote.
 */
#include "support/recording_driver.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;

// Preset for a caller's words. Unlike 0, it can't be mistaken for a value the call stored.
constexpr uint32_t kUntouched = 0xeeeeeeee;

// A block of `bytes` bytes of `command` with the operation and jack words.
std::vector<uint32_t> operation_block(unsigned bytes, unsigned command, uint32_t key,
                                      uint32_t operation, uint32_t jack)
{
    // The byte count has to be a multiple of 4: 92 bytes give 23 words, indexes 0 to 22. Words not
    // set here or by the caller stay 0, so a stray value in a request fails the comparison.
    std::vector<uint32_t> words(bytes / 4, 0);
    words[0] = bytes;
    words[1] = key;
    words[2] = command;
    words[4] = operation;
    words[5] = jack;
    return words;
}

// Find, option, query and status requests share this 92-byte block and differ in the operation: 0
// and 1 for find, 2 and 3 for option set and get, 4 for query, 7 for status.
std::vector<uint32_t> jack_block(uint32_t key, uint32_t operation, uint32_t jack)
{
    return operation_block(92, 102, key, operation, jack);
}

std::vector<std::string> lines(const std::string &line) { return {line}; }

TEST(JackOptions, BlocksAndOutValues)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();

    EXPECT_EQ(kx_jack_option_set(kx, 3, KX_OPTION_VIDEOMODE, -2), KX_OK);
    auto set = jack_block(driver.key, 2, 3);
    set[6] = 68;
    set[12] = 0xfffffffe;
    EXPECT_EQ(driver.requests().at(0).words, set);
    EXPECT_EQ(
        driver.trace_lines(),
        lines(
            "kx_jack_option_set(kx,jack=3,option=68/KX_OPTION_VIDEOMODE,value=fffffffe/-2) = KX_OK\n"));

    // Option get and query hand out word 12 after a failure too.
    driver.clear();
    // The answer pairs an error with a changed word 12, 0x1234 or 4660. Option 300 has no name, so
    // the trace prints a question mark.
    driver.script(Answer{KX_ERROR_JACK_INVALID, {{12, 0x1234}}});
    int value = 0;
    EXPECT_EQ(kx_jack_option_get(kx, 1, 300, &value), KX_ERROR_JACK_INVALID);
    EXPECT_EQ(value, 0x1234);
    auto get = jack_block(driver.key, 3, 1);
    get[6] = 300;
    EXPECT_EQ(driver.requests().at(0).words, get);
    EXPECT_EQ(driver.trace_lines(),
              lines(
                  std::string("kx_jack_option_get(kx,jack=1,option=300/?,value=00001234/4660) = ") +
                  kx_geterrortext(KX_ERROR_JACK_INVALID) + "\n"));

    driver.clear();
    driver.script(Answer{KX_ERROR_NOTIMPLEMENTED, {{12, 1920}}});
    value = 0;
    EXPECT_EQ(kx_jack_query(kx, 0, KX_QUERY_RASTER_XSIZE, 9, &value), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(value, 1920);
    auto query = jack_block(driver.key, 4, 0);
    query[6] = 154;
    query[7] = 9;
    EXPECT_EQ(driver.requests().at(0).words, query);
    EXPECT_EQ(
        driver.trace_lines(),
        lines(
            std::string(
                "kx_jack_query(kx,jack=0,query=154/KX_QUERY_RASTER_XSIZE,value=00000780/1920) = ") +
            kx_geterrortext(KX_ERROR_NOTIMPLEMENTED) + "\n"));

    // The out-pointers may be NULL.
    EXPECT_EQ(kx_jack_option_get(kx, 0, 1, nullptr), KX_OK);
    // The failure scripted above served one request. With nothing scripted, these calls are
    // answered with KX_OK.
    EXPECT_EQ(kx_jack_query(kx, 0, 1, 0, nullptr), KX_OK);
    kx_close(kx);
}

TEST(JackFind, FindByNameSendsAtMost31Characters)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    // The answer sets just word 12, so the name area keeps what the request carried. The check of
    // the caller's string below relies on that.
    driver.script(Answer{KX_OK, {{12, 5}}});
    std::string name(40, 'n');
    std::vector<char> string(name.begin(), name.end());
    string.push_back(0);
    int jack = -1;
    EXPECT_EQ(kx_jack_find(kx, -1, string.data(), static_cast<int>(string.size()), &jack), KX_OK);
    EXPECT_EQ(jack, 5);
    auto sent = driver.requests().at(0);
    auto expected = jack_block(driver.key, 1, 0xffffffff);
    std::memset(&expected[13], 'n', 31); // 31 characters and the NUL in word 20
    expected[12] = 0;
    EXPECT_EQ(sent.words, expected);
    // The name the request carries comes back in the caller's string.
    EXPECT_EQ(std::string(string.data()), std::string(31, 'n'));
    kx_close(kx);
}

TEST(JackFind, NameOfAJackIsCutToTheCallersSize)
{
    struct Case {
        int size;
        std::string expected;
    };
    // The size counts the NUL: 3 leaves room for two characters, so in1 becomes in, and 1 leaves
    // an empty string. With 0 or a negative size not even a NUL is written.
    const Case cases[] = {
        {32, "in1"}, {4, "in1"}, {3, "in"}, {1, ""}, {0, "untouched"}, {-4, "untouched"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        RecordingDriver driver;
        driver.trace_flags = KX_TRACE_SETUP;
        kx_handle kx = driver.open();
        // Byte 52 is word 13, where the name starts. The explicit length keeps the NUL in the
        // answer; without it the name would lie over the request's own text and read as in1ouched.
        driver.script(Answer{KX_OK, {{12, 77}}, {{52, std::string("in1\0", 4)}}});
        char string[40] = "untouched";
        int value = -1;
        EXPECT_EQ(kx_jack_find(kx, 3, string, c.size, &value), KX_OK);
        EXPECT_EQ(std::string(string), c.expected);
        EXPECT_EQ(value, -1); // only a search reports a jack number
        auto expected = jack_block(driver.key, 0, 3);
        std::memcpy(&expected[13], "untouched", 10);
        EXPECT_EQ(driver.requests().at(0).words, expected);
        // The number traced is word 12 of the answer, 77 or 0x4d, even though the caller's value
        // stays -1. The string is the caller's as it stands after the cut.
        EXPECT_EQ(driver.trace_lines(),
                  lines("kx_jack_find(kx,jack=3,string=" + c.expected + "/" +
                        std::to_string(c.size) + ",value=0000004d/77) = KX_OK\n"));
        kx_close(kx);
    }
}

TEST(JackFind, NullStringAndFailedSearch)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    driver.script(Answer{KX_ERROR_JACK_INVALID, {{12, 9}}});
    int value = -7;
    EXPECT_EQ(kx_jack_find(kx, -1, nullptr, 10, &value), KX_ERROR_JACK_INVALID);
    EXPECT_EQ(value, -7);
    EXPECT_EQ(driver.requests().at(0).words, jack_block(driver.key, 1, 0xffffffff));
    EXPECT_EQ(driver.trace_lines(),
              lines(std::string("kx_jack_find(kx,jack=-1,string=(NULL)/10,value=00000009/9) = ") +
                    kx_geterrortext(KX_ERROR_JACK_INVALID) + "\n"));
    kx_close(kx);
}

TEST(JackAssign, IsObsoleteAndSendsNothing)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_FIFO;
    kx_handle kx = driver.open();
    EXPECT_EQ(kx_jack_assign(kx, 2, 4), KX_ERROR_OBSOLETE);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(driver.trace_lines(), lines(std::string("kx_jack_assign(kx,jack=2,channel=4) = ") +
                                          kx_geterrortext(KX_ERROR_OBSOLETE) + "\n"));
    // A null handle is reported ahead of the obsolete result.
    EXPECT_EQ(kx_jack_assign(nullptr, 2, 4), KX_ERROR_KXNULL);
    kx_close(kx);
}

TEST(JackStatus, FillsTheRecordOnSuccessOnly)
{
    for (int result : {int{KX_OK}, int{KX_ERROR_JACK_INVALID}}) {
        RecordingDriver driver;
        kx_handle kx = driver.open();
        driver.script(Answer{result, {{21, 0x21}, {22, 0x22}}});
        kx_jack_status_info info;
        std::fill(std::begin(info.word), std::end(info.word), kUntouched);
        EXPECT_EQ(kx_jack_status(kx, 6, &info), result);
        EXPECT_EQ(driver.requests().at(0).words, jack_block(driver.key, 7, 6));
        if (result == KX_OK) {
            EXPECT_EQ(info.word[0], 272u);
            EXPECT_EQ(info.word[1], 0u);
            // The two scripted words arrive in reverse order: word 22 of the answer goes to info
            // word 2, and word 21 to info word 3.
            EXPECT_EQ(info.word[2], 0x22u);
            EXPECT_EQ(info.word[3], 0x21u);
        } else {
            EXPECT_EQ(info.word[0], kUntouched);
        }
        EXPECT_EQ(info.word[4], kUntouched);
        kx_close(kx);
    }
    RecordingDriver driver;
    kx_handle kx = driver.open();
    EXPECT_EQ(kx_jack_status(kx, 0, nullptr), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
    kx_close(kx);
}

// Matrix requests take 236 bytes, 59 words. Operation 1 sets a version 1 matrix, 2 sets a version
// 2 one, and 3 queries either.
std::vector<uint32_t> matrix_block(uint32_t key, uint32_t operation, uint32_t jack)
{
    return operation_block(236, 153, key, operation, jack);
}

TEST(JackMatrix, CoefficientsRoundHalfAwayFromZero)
{
    // Coefficients are sent as 16.16 fixed point, the value times 65536: 0.299 gives 19595.264 and
    // so 19595, while 1.5 units round to 2 and -1.5 to -2. Values beyond the 32-bit range stop at
    // its ends, and NaN is sent as 0.
    struct Case {
        double value;
        int32_t fixed;
    };
    constexpr double kUnit = 1.0 / 65536;
    const Case cases[] = {
        {-0.5 * kUnit, -1},
        {0.5 * kUnit, 1},
        {0.0, 0},
        {0.25 * kUnit, 0},
        {-0.25 * kUnit, 0},
        {1.5 * kUnit, 2},
        {-1.5 * kUnit, -2},
        {1.0, 65536},
        {-1.0, -65536},
        {0.299, 19595},
        {-32768.0, std::numeric_limits<int32_t>::min()},
        {1e12, std::numeric_limits<int32_t>::max()},
        {-1e12, std::numeric_limits<int32_t>::min()},
        {std::nan(""), 0},
    };
    for (const Case &c : cases) {
        RecordingDriver driver;
        kx_handle kx = driver.open();
        kx_jack_matrix_info matrix{};
        matrix.coefficient[0] = c.value;
        EXPECT_EQ(kx_jack_matrix(kx, 0, 0, KX_JACK_MATRIX_V1, sizeof matrix, matrix.coefficient),
                  KX_OK);
        EXPECT_EQ(static_cast<int32_t>(driver.requests().at(0).word(9)), c.fixed) << c.value;
        kx_close(kx);
    }
}

TEST(JackMatrix, SetBlocks)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    kx_jack_matrix_info matrix{};
    for (int i = 0; i < KX_JACK_MATRIX_COEFFICIENTS; ++i)
        matrix.coefficient[i] = i + 1;
    // The 18 doubles take int indexes 0 to 35, so the params follow at 36 and 37. They are parted
    // in the block: the first goes to word 27, behind the coefficients in words 9 to 26, the
    // second to word 6.
    matrix.param[0] = 0x36; // int index 36
    matrix.param[1] = 0x37; // int index 37
    EXPECT_EQ(kx_jack_matrix(kx, 2, 0, KX_JACK_MATRIX_V1, 0, matrix.coefficient), KX_OK);
    auto v1 = matrix_block(driver.key, 1, 2);
    for (int i = 0; i < KX_JACK_MATRIX_COEFFICIENTS; ++i)
        v1[9 + i] = (i + 1) * 65536u;
    v1[27] = 0x36;
    v1[6] = 0x37;
    EXPECT_EQ(driver.requests().at(0).words, v1);

    driver.clear();
    // Version 2 passes four ints through the double pointer. They go unscaled to words 7, 8, 27
    // and 6, and -11 is sent as 0xfffffff5.
    int ints[4] = {10, -11, 12, 13};
    EXPECT_EQ(kx_jack_matrix(kx, 3, 0, KX_JACK_MATRIX_V2, 16, reinterpret_cast<double *>(ints)),
              KX_OK);
    auto v2 = matrix_block(driver.key, 2, 3);
    v2[7] = 10;
    v2[8] = static_cast<uint32_t>(-11);
    v2[27] = 12;
    v2[6] = 13;
    EXPECT_EQ(driver.requests().at(0).words, v2);

    driver.clear();
    EXPECT_EQ(kx_jack_matrix(kx, 3, 0, 3, 16, matrix.coefficient), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_jack_matrix(kx, 3, 0, 1, 16, nullptr), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.requests().empty());
    kx_close(kx);
}

TEST(JackMatrix, Queries)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    // One answer serves both versions: version 2 reads words 7 and 8, version 1 reads words 9 to
    // 26. For i = 3 the fixed-point word is -98304, and divided by 65536 it comes back as -1.5.
    Answer answer{KX_OK, {{7, 70}, {8, 80}}};
    for (unsigned i = 0; i < 18; ++i)
        answer.words[9 + i] = static_cast<uint32_t>(-32768 * static_cast<int>(i));
    driver.script(answer);
    kx_jack_matrix_info matrix{};
    EXPECT_EQ(kx_jack_matrix(kx, 1, 1, KX_JACK_MATRIX_V1, sizeof matrix, matrix.coefficient),
              KX_OK);
    EXPECT_EQ(driver.requests().at(0).words, matrix_block(driver.key, 3, 1)); // version not sent
    for (int i = 0; i < KX_JACK_MATRIX_COEFFICIENTS; ++i)
        EXPECT_EQ(matrix.coefficient[i], -0.5 * i);
    char text[32];
    std::snprintf(text, sizeof text, "%p", static_cast<void *>(matrix.coefficient));
    EXPECT_EQ(driver.trace_lines(),
              lines(std::string("kx_jack_matrix(kx,jack=1,bquery=1,version=1,size=152,pvalue=") +
                    text + ") = KX_OK\n"));

    driver.script(answer);
    int ints[4] = {-1, -1, -1, -1};
    EXPECT_EQ(kx_jack_matrix(kx, 1, 1, KX_JACK_MATRIX_V2, 16, reinterpret_cast<double *>(ints)),
              KX_OK);
    EXPECT_EQ(ints[0], 70);
    EXPECT_EQ(ints[1], 80);
    // A version 2 query writes two ints, so the third keeps its -1, although a set takes four.
    EXPECT_EQ(ints[2], -1);

    // Another version is asked, then refused.
    driver.clear();
    EXPECT_EQ(kx_jack_matrix(kx, 1, 1, 9, 16, reinterpret_cast<double *>(ints)),
              KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(driver.requests().size(), 1u);

    // A failed query hands nothing out.
    driver.script(Answer{KX_ERROR_JACK_INVALID, {{7, 1}}});
    EXPECT_EQ(kx_jack_matrix(kx, 1, 1, KX_JACK_MATRIX_V2, 16, reinterpret_cast<double *>(ints)),
              KX_ERROR_JACK_INVALID);
    EXPECT_EQ(ints[0], 70);
    kx_close(kx);
}

// A per-jack record whose every int is base + its index.
kx_jack_memory_info numbered_record(int base)
{
    // The int at byte offset n holds base + n / 4, so a value found in a block tells which field
    // it came from: 1016 is offset 64 of a record numbered from 1000.
    kx_jack_memory_info record;
    int32_t ints[sizeof record / 4];
    for (size_t i = 0; i < std::size(ints); ++i)
        ints[i] = base + static_cast<int>(i);
    std::memcpy(&record, ints, sizeof record);
    return record;
}

// The entry of jack n starts at word 16 + 24 * n: jack 1 at 40, and the sixteenth ends with the
// block at word 400.
constexpr unsigned kEntry = 16, kEntryWords = 24;
// Byte offsets in a record, in the order of the entry words. These nine are words 0 to 8 and go
// both ways; the three below are words 9 to 11, which a query fills. Offset 88 is thus entry word
// 8.
const unsigned kExchangedOffsets[] = {0, 4, 64, 68, 72, 76, 80, 84, 88};
const unsigned kReportedOffsets[] = {132, 136, 140};

int32_t field(const kx_jack_memory_info &record, unsigned offset)
{
    int32_t value;
    std::memcpy(&value, reinterpret_cast<const char *>(&record) + offset, sizeof value);
    return value;
}

TEST(JackMemorySetup, ArgumentChecksComeFirst)
{
    struct Case {
        int bquery;
        bool with_info;
        int njacks;
        int result;
    };
    // A query needs somewhere to write, so missing records are an error there. More than 16 jacks
    // or a negative count is refused, and this has to come before the records are read: with a
    // count of 1000 the array still holds three pointers.
    const Case cases[] = {
        {1, false, 2, KX_ERROR_BUFFER_NULL},  {0, false, 17, KX_ERROR_JACK_INVALID},
        {0, true, -1, KX_ERROR_JACK_INVALID}, {1, true, 1000, KX_ERROR_JACK_INVALID},
        {0, true, 3, KX_ERROR_BUFFER_NULL}, // record 2 is NULL
    };
    for (const Case &c : cases) {
        RecordingDriver driver;
        kx_handle kx = driver.open();
        kx_jack_memory_info a{}, b{};
        void *info[3] = {&a, &b, nullptr};
        int jacks = -5;
        EXPECT_EQ(kx_jack_memorysetup(kx, c.bquery, c.with_info ? info : nullptr, c.njacks, &jacks,
                                      0),
                  c.result)
            << c.njacks;
        EXPECT_TRUE(driver.requests().empty());
        EXPECT_EQ(jacks, -5);
        kx_close(kx);
    }
    EXPECT_EQ(kx_jack_memorysetup(nullptr, 0, nullptr, 0, nullptr, 0), KX_ERROR_KXNULL);
}

TEST(JackMemorySetup, SetupSendsTheRecordsAndReadsThemBack)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    std::vector<kx_jack_memory_info> records;
    for (int jack = 0; jack < 16; ++jack)
        records.push_back(numbered_record(1000 * (jack + 1)));
    std::vector<void *> info;
    for (auto &record : records)
        info.push_back(&record);

    // Word 5 of the answer is the jack count. The other words come back as they were sent, apart
    // from the entry of jack 0, which becomes 500 to 523.
    Answer answer{KX_OK, {{5, 16}}};
    for (unsigned w = 0; w < kEntryWords; ++w)
        answer.words[kEntry + w] = 500 + w; // jack 0 as the board keeps it
    driver.script(answer);
    int jacks = -1;
    EXPECT_EQ(kx_jack_memorysetup(kx, 0, info.data(), 16, &jacks, 3), KX_OK);
    EXPECT_EQ(jacks, 16);

    auto sent = driver.requests().at(0);
    std::vector<uint32_t> expected(400, 0);
    expected[0] = 1600;
    expected[1] = driver.key;
    expected[2] = 106;
    expected[5] = 16;
    // For jack 1 and w = 2 the word is 16 + 24 + 2 = 42, and it holds offset 64 of the record,
    // 2000 + 16 = 2016. Entry words 9 to 23 are sent as 0.
    for (unsigned jack = 0; jack < 16; ++jack)
        for (unsigned w = 0; w < 9; ++w)
            expected[kEntry + jack * kEntryWords + w] =
                1000 * (jack + 1) + kExchangedOffsets[w] / 4;
    EXPECT_EQ(sent.words, expected);

    // Entry words 0-8 come back; 9-11 only for a query.
    for (unsigned w = 0; w < 9; ++w)
        EXPECT_EQ(field(records[0], kExchangedOffsets[w]), static_cast<int>(500 + w));
    // The answer has 509 to 511 in these words, yet a setup keeps the caller's values: offset 132
    // still holds 1033.
    for (unsigned offset : kReportedOffsets)
        EXPECT_EQ(field(records[0], offset), static_cast<int>(1000 + offset / 4));
    EXPECT_EQ(field(records[1], 0), 2000); // the board left jack 1 as it was sent

    auto trace = driver.trace_lines();
    // Sixteen setup lines, sixteen lines for the entries read back, and the line of the call
    // itself.
    ASSERT_EQ(trace.size(), 33u);
    EXPECT_EQ(trace[0], "kx_jack_memorysetup: setup jack:0 usage:1000 1001\n");
    EXPECT_EQ(trace[15], "kx_jack_memorysetup: setup jack:15 usage:16000 16001\n");
    EXPECT_EQ(trace[16], "kx_jack_memorysetup: query jack:0 usage:500 501\n");
    char line[160];
    std::snprintf(line, sizeof line,
                  "kx_jack_memorysetup(kx,bquery=0,info=%p,njacks=16,*pjacks=16,flags=3) = KX_OK\n",
                  static_cast<void *>(info.data()));
    EXPECT_EQ(trace[32], line);
    kx_close(kx);
}

TEST(JackMemorySetup, SetupWithoutRecordsGivesEveryJackTheDefault)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    driver.script(Answer{KX_OK, {{5, 4}}});
    int jacks = 0;
    EXPECT_EQ(kx_jack_memorysetup(kx, 0, nullptr, 0, &jacks, 0), KX_OK);
    EXPECT_EQ(jacks, 4);
    auto sent = driver.requests().at(0);
    // The default is an entry with 100 in word 1 and 0 elsewhere. It goes out for 16 jacks,
    // although the caller's count is 0 and the answer reports 4.
    for (unsigned jack = 0; jack < 16; ++jack)
        for (unsigned w = 0; w < kEntryWords; ++w)
            EXPECT_EQ(sent.word(kEntry + jack * kEntryWords + w), w == 1 ? 100u : 0u)
                << jack << "/" << w;
    kx_close(kx);
}

TEST(JackMemorySetup, QueryFillsOnlyTheReportedJacksTheCallerHas)
{
    struct Case {
        int njacks;
        uint32_t reported;
        int filled;
    };
    // The smaller of the two counts decides: 4 records with 2 reported fill 2, and 2 records with
    // 16 reported fill 2. A reported 0xffffffff acts like a negative count and fills none, and the
    // call still succeeds.
    const Case cases[] = {{4, 2, 2}, {2, 16, 2}, {3, 0xffffffff, 0}, {16, 16, 16}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.njacks);
        RecordingDriver driver;
        kx_handle kx = driver.open();
        Answer answer{KX_OK, {{5, c.reported}}};
        for (unsigned jack = 0; jack < 16; ++jack)
            for (unsigned w = 0; w < 12; ++w)
                answer.words[kEntry + jack * kEntryWords + w] = 100 * (jack + 1) + w;
        driver.script(answer);
        std::vector<kx_jack_memory_info> records(c.njacks, numbered_record(-1000));
        std::vector<void *> info;
        for (auto &record : records)
            info.push_back(&record);
        EXPECT_EQ(kx_jack_memorysetup(kx, 1, info.data(), c.njacks, nullptr, 0), KX_OK);
        auto sent = driver.requests().at(0);
        EXPECT_EQ(sent.word(4), 1u);
        EXPECT_EQ(sent.word(5), static_cast<uint32_t>(c.njacks));
        EXPECT_EQ(sent.word(kEntry + 1), 0u); // a query sends no entries
        for (int jack = 0; jack < c.njacks; ++jack) {
            bool filled = jack < c.filled;
            // For jack 1 base is 200, so offset 88, entry word 8, reads 208 and offset 140, word
            // 11, reads 211. A record that is not filled keeps its own numbering, -978 and -965.
            int base = 100 * (jack + 1);
            EXPECT_EQ(field(records[jack], 0), filled ? base : -1000) << jack;
            EXPECT_EQ(field(records[jack], 88), filled ? base + 8 : -1000 + 22) << jack;
            EXPECT_EQ(field(records[jack], 140), filled ? base + 11 : -1000 + 35) << jack;
            EXPECT_EQ(field(records[jack], 8), -1000 + 2) << jack; // never exchanged
        }
        kx_close(kx);
    }
}

TEST(JackMemorySetup, NullRecordBeforeTheReportedCount)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    // Two jacks are reported, but the second pointer is NULL. A query meets it while copying,
    // after the request has gone out, so the count is stored even though the call returns an
    // error.
    driver.script(Answer{KX_OK, {{5, 2}, {kEntry, 7}}});
    kx_jack_memory_info record = numbered_record(0);
    void *info[2] = {&record, nullptr};
    int jacks = -1;
    EXPECT_EQ(kx_jack_memorysetup(kx, 1, info, 2, &jacks, 0), KX_ERROR_BUFFER_NULL);
    EXPECT_EQ(field(record, 0), 7); // the records before it are filled
    EXPECT_EQ(jacks, 2);            // the request itself succeeded
    kx_close(kx);
}

TEST(JackMemorySetup, SetupStopsAtANullRecordAfterTracingTheJacksBeforeIt)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    kx_jack_memory_info a = numbered_record(10), b = numbered_record(20);
    void *info[3] = {&a, &b, nullptr};
    int jacks = -1;
    EXPECT_EQ(kx_jack_memorysetup(kx, 0, info, 3, &jacks, 0), KX_ERROR_BUFFER_NULL);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(jacks, -1);
    auto trace = driver.trace_lines();
    // A setup meets the NULL while it goes through the records in jack order, so two setup lines
    // come first and the third is the call's own. Not even the two good entries are sent.
    ASSERT_EQ(trace.size(), 3u);
    EXPECT_EQ(trace[0], "kx_jack_memorysetup: setup jack:0 usage:10 11\n");
    EXPECT_EQ(trace[1], "kx_jack_memorysetup: setup jack:1 usage:20 21\n");
    kx_close(kx);
}

TEST(Jacks, SecondBackend)
{
    RecordingDriver driver;
    // Has to be set before open(). With device type 6 both a matrix set and a matrix query are
    // refused without a request, while the option, query, find, status and memory calls still
    // reach the driver.
    driver.device_type = 6;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    kx_jack_matrix_info matrix{};
    EXPECT_EQ(kx_jack_matrix(kx, 0, 0, 1, sizeof matrix, matrix.coefficient),
              KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_jack_matrix(kx, 0, 1, 1, sizeof matrix, matrix.coefficient),
              KX_ERROR_NOTIMPLEMENTED);
    EXPECT_TRUE(driver.requests().empty());
    EXPECT_EQ(kx_jack_assign(kx, 0, 0), KX_ERROR_OBSOLETE);

    int value;
    char name[32] = "out0";
    kx_jack_status_info status;
    EXPECT_EQ(kx_jack_option_set(kx, 1, 2, 3), KX_OK);
    EXPECT_EQ(kx_jack_option_get(kx, 1, 2, &value), KX_OK);
    EXPECT_EQ(kx_jack_query(kx, 1, 2, 3, &value), KX_OK);
    EXPECT_EQ(kx_jack_find(kx, -1, name, sizeof name, &value), KX_OK);
    EXPECT_EQ(kx_jack_status(kx, 1, &status), KX_OK);
    EXPECT_EQ(kx_jack_memorysetup(kx, 0, nullptr, 0, nullptr, 0), KX_OK);
    std::vector<uint32_t> operations;
    // The operations appear in call order: option set, option get, query, find, status. The memory
    // setup is absent because it is command 106, counted below.
    for (const auto &request : driver.sent(102))
        operations.push_back(request.word(4));
    EXPECT_EQ(operations, (std::vector<uint32_t>{2, 3, 4, 1, 7}));
    EXPECT_EQ(driver.sent(106).size(), 1u);
    kx_close(kx);
}

} // namespace
