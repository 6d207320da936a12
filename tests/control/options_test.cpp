/*
 * Checks the option, query and option-menu calls against a recording driver: the 32-bit words they
 * send, the values they hand back and the text they trace. The usual order is to set the driver's
 * fields, open a handle, queue answers, make the calls, then compare what was recorded; a request
 * with no queued answer succeeds. Requests made while opening are not in the recorded list. A
 * block starts with its length in bytes, the driver's key, the command and a zero result word, and
 * the arguments follow from word 4. Tests that pass a null handle need no driver.
 */
#include "support/driver_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using kxtest::Answer;
using kxtest::RecordingDriver;

// One call and the arguments it should put in the block. The four leading words are left out
// because the key belongs to a driver that does not exist until the loop runs.
struct OptionCase {
    const char *what;
    std::function<int(kx_handle)> call;
    std::vector<uint32_t> payload; // words 4 on
};

// Word 4 selects the operation: 0 get, 1 set, 2 load, 3 save. Word 5 is the option code and word 6
// the value. Get and load send zero in word 6, the place their answer comes back in. The plain
// kx_option call yields the same block as a set.
TEST(Options, RequestBlocksByteForByte)
{
    // Must outlive the table, since the get and load lambdas hold a reference to it.
    int out = 0;
    const OptionCase cases[] = {
        {"set",
         [](kx_handle kx) { return kx_option_set(kx, KX_OPTION_SYNCMODE, 0x12); },
         {1, 64, 0x12}},
        {"set negative",
         [](kx_handle kx) { return kx_option_set(kx, 300, -2); },
         {1, 300, 0xfffffffe}},
        {"get", [&](kx_handle kx) { return kx_option_get(kx, KX_OPTION_TICK, &out); }, {0, 172, 0}},
        {"load",
         [&](kx_handle kx) { return kx_option_load(kx, KX_OPTION_GAMMA, &out); },
         {2, 71, 0}},
        {"save", [](kx_handle kx) { return kx_option_save(kx, KX_OPTION_GAMMA, 7); }, {3, 71, 7}},
        {"option", [](kx_handle kx) { return kx_option(kx, KX_OPTION_SYNCOUT, 9); }, {1, 66, 9}},
    };
    for (const OptionCase &c : cases) {
        SCOPED_TRACE(c.what);
        // A new driver for each case keeps the recorded list down to the single request under
        // test.
        RecordingDriver driver;
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        EXPECT_EQ(c.call(kx), KX_OK);
        auto sent = driver.requests();
        ASSERT_EQ(sent.size(), 1u);
        // 28 is the block length in bytes: three argument words after the four leading ones, 7 *
        // 4.
        std::vector<uint32_t> expected = {28, driver.key, 71, 0};
        expected.insert(expected.end(), c.payload.begin(), c.payload.end());
        EXPECT_EQ(sent[0].words, expected);
        kx_close(kx);
    }
}

// The scheduled form has its own command, 101, and one word more, so its length is 8 * 4 = 32.
// Word 4 stays zero, the value sits in word 6 and the signed time in word 7, where -5 becomes
// 0xfffffffb.
TEST(Options, SetAtSendsTheScheduledBlock)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    EXPECT_EQ(kx_option_setat(kx, KX_OPTION_SYNCMODE, 3, -5), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 1u);
    std::vector<uint32_t> expected = {32, driver.key, 101, 0, 0, 64, 3, 0xfffffffb};
    EXPECT_EQ(sent[0].words, expected);
    kx_close(kx);
}

// Pins a difference callers can see: get copies word 6 to the caller even when the driver reports
// an error, while load leaves the caller's variable alone unless the result is KX_OK.
TEST(Options, GetWritesTheAnswerWhateverTheResultLoadOnlyOnSuccess)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);

    int value = -1;
    driver.script(Answer{KX_ERROR_PARAMETER, {{6, 77}}});
    EXPECT_EQ(kx_option_get(kx, 5, &value), KX_ERROR_PARAMETER);
    EXPECT_EQ(value, 77);
    value = -1;
    // No word 6 is scripted here, so the zero that was sent in it comes back and replaces the -1.
    driver.script(KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_option_get(kx, 5, &value), KX_ERROR_PARAMETER);
    EXPECT_EQ(value, 0);

    value = -1;
    driver.script(Answer{KX_ERROR_PARAMETER, {{6, 77}}});
    EXPECT_EQ(kx_option_load(kx, 5, &value), KX_ERROR_PARAMETER);
    EXPECT_EQ(value, -1);
    driver.script(Answer{KX_OK, {{6, 78}}});
    EXPECT_EQ(kx_option_load(kx, 5, &value), KX_OK);
    EXPECT_EQ(value, 78);

    // NULL out-pointers are allowed.
    driver.script(Answer{KX_OK, {{6, 78}}});
    EXPECT_EQ(kx_option_get(kx, 5, nullptr), KX_OK);
    driver.script(Answer{KX_OK, {{6, 78}}});
    EXPECT_EQ(kx_option_load(kx, 5, nullptr), KX_OK);
    kx_close(kx);
}

// Values are traced as eight hex digits and then as a signed decimal, so 0xffffffff shows as
// ffffffff/-1. A code without a name shows as a question mark.
TEST(Options, TraceLines)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    int value = 0;
    kx_option_set(kx, KX_OPTION_SYNCMODE, 0x12);
    driver.script(Answer{KX_OK, {{6, 0xffffffff}}});
    kx_option_get(kx, 300, &value);
    driver.script(KX_ERROR_PARAMETER);
    // The failed load does not store a result, so its line shows this 4. With a null pointer, the
    // next load's line shows zero.
    value = 4;
    kx_option_load(kx, 0, &value);
    kx_option_load(kx, 0, nullptr);
    kx_option_save(kx, KX_OPTION_LTCCOPY, 1);
    kx_option_setat(kx, KX_OPTION_VIDEOMODE, 0x2d, 1000);
    std::vector<std::string> expected = {
        "kx_option_set(kx,option=64/KX_OPTION_SYNCMODE,value=00000012/18) = KX_OK\n",
        "kx_option_get(kx,option=300/?,value=ffffffff/-1) = KX_OK\n",
        "kx_option_load(kx,option=0/KX_OPTION_NOP,value=00000004/4) = KX_ERROR_PARAMETER. "
        "Parameter error.\n",
        "kx_option_load(kx,option=0/KX_OPTION_NOP,value=00000000/0) = KX_OK\n",
        "kx_option_save(kx,option=224/KX_OPTION_LTCCOPY,value=00000001/1) = KX_OK\n",
        "kx_option_setat(kx,option=68/KX_OPTION_VIDEOMODE,value=0000002d/45,when=1000) = KX_OK\n",
    };
    EXPECT_EQ(driver.trace_lines(), expected);
    kx_close(kx);
}

// The probed codes sit at the edges of runs and gaps in the two name tables, where an entry too
// many or too few would shift the names after it. Code 39 has a query name, 40 and 41 have none,
// and 42 has one again. Codes past the end and -1 must give a question mark, not an out-of-range
// read.
TEST(Options, NameTablesInTheTraceLines)
{
    struct NameCase {
        int code;
        const char *option;
        const char *query;
    };
    const NameCase cases[] = {
        {0, "KX_OPTION_NOP", "KX_QUERY_AUDIOSIZE_FROMHOST"},
        {39, "KX_OPTION_OVERLAY_FRAMEOFFSET", "KX_QUERY_INTERLACEID_STORAGE"},
        {40, "KX_OPTION_AUDIO_OFFSET", "?"},
        {41, "KX_OPTION_AUDIOMUTE", "?"},
        {42, "KX_OPTION_DEFRAG_START", "KX_QUERY_STREAMERSIZE"},
        {149, "KX_OPTION_ANALOGOUTPUT", "KX_QUERY_APROD_UB"},
        {150, "KX_OPTION_ZEROLSB", "?"},
        {152, "KX_OPTION_LTC_UB", "KX_QUERY_FEATURE_AUDIOCHANNELS"},
        {153, "KX_OPTION_VITC_TC", "?"},
        {170, "KX_OPTION_APROD_TC", "KX_QUERY_ANC_MAXVANCLINENR"},
        {171, "KX_OPTION_APROD_UB", "?"},
        {179, "KX_OPTION_VITCSOURCE", "KX_QUERY_FIFO_MEMORYMODE"},
        {187, "KX_OPTION_DETECTION_TOLERANCE", "KX_QUERY_IOSPEED"},
        {196, "KX_OPTION_ALPHAOFFSET", "KX_QUERY_BATTERY_CHARGESTATUS"},
        {197, "KX_OPTION_ANCGENERATOR_RP165", "?"},
        {217, "KX_OPTION_AUDIONOFADING", "?"},
        {218, "?", "?"},
        {224, "KX_OPTION_LTCCOPY", "?"},
        {225, "?", "?"},
        {256, "?", "?"},
        {-1, "?", "?"},
    };
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    for (const NameCase &c : cases) {
        SCOPED_TRACE(c.code);
        // Drops the lines of the previous code, so that indexes 0 and 1 below belong to this one.
        driver.clear();
        kx_option_set(kx, c.code, 0);
        int value;
        kx_query(kx, c.code, 0, &value);
        auto lines = driver.trace_lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "kx_option_set(kx,option=" + std::to_string(c.code) + "/" + c.option +
                                ",value=00000000/0) = KX_OK\n");
        EXPECT_EQ(lines[1], "kx_query(kx,cmd=" + std::to_string(c.code) + "/" + c.query +
                                ",par=0,*presult=0/00000000) = KX_OK\n");
    }
    kx_close(kx);
}

// Has bits set in both halves of the word, so a path that cut the mode to 16 bits would trace
// something other than 04c0002d.
constexpr int kMode = 0x04c0002d;

// Setting KX_OPTION_VIDEOMODE has to be indistinguishable from calling kx_videomode: the same
// three requests, the same trace and the same error. Even the last line names kx_videomode, not
// kx_option.
TEST(Options, OptionVideomodeIsTheVideomodeCall)
{
    // Results go out through references because ASSERT_NE needs a function returning void. It
    // leaves just this lambda on failure, and the size checks further down then stop the test.
    auto run = [](std::function<int(kx_handle)> call, std::vector<kxtest::Request> &sent,
                  std::vector<std::string> &lines) {
        RecordingDriver driver;
        driver.trace_flags = KX_TRACE_SETUP;
        kx_handle kx = driver.open();
        ASSERT_NE(kx, nullptr);
        driver.script(KX_OK);
        // The second of three requests fails. The third is still sent, and the call reports the
        // earlier error although the last request succeeded.
        driver.script(KX_ERROR_PARAMETER);
        EXPECT_EQ(call(kx), KX_ERROR_PARAMETER);
        sent = driver.requests();
        lines = driver.trace_lines();
        kx_close(kx);
    };
    std::vector<kxtest::Request> by_option, by_videomode;
    std::vector<std::string> option_lines, videomode_lines;
    run([](kx_handle kx) { return kx_option(kx, KX_OPTION_VIDEOMODE, kMode); }, by_option,
        option_lines);
    run([](kx_handle kx) { return kx_videomode(kx, kMode); }, by_videomode, videomode_lines);
    ASSERT_EQ(by_option.size(), 3u);
    ASSERT_EQ(by_option.size(), by_videomode.size());
    for (size_t i = 0; i < by_option.size(); ++i)
        EXPECT_EQ(by_option[i].words, by_videomode[i].words);
    EXPECT_EQ(option_lines, videomode_lines);
    ASSERT_EQ(option_lines.size(), 4u);
    EXPECT_EQ(option_lines[3],
              "kx_videomode(kx,mode=04c0002d) = KX_ERROR_PARAMETER. Parameter error.\n");
}

// The library answers its own version number without a request and ignores the parameter, here 99.
// Availability is found by running the query named in the parameter: KX_ERROR_NOTIMPLEMENTED means
// 0, while another error such as KX_ERROR_PARAMETER still counts as available. The availability
// call itself returns KX_OK in both cases.
TEST(Query, VersionAndAvailabilityAreAnsweredByTheLibrary)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    int value = 0;
    EXPECT_EQ(kx_query(kx, KX_QUERY_VERSION_ZAQOEM, 99, &value), KX_OK);
    EXPECT_EQ(value, 0x11040305);
    EXPECT_TRUE(driver.requests().empty());

    EXPECT_EQ(kx_query(kx, KX_QUERY_VALUE_AVAILABLE, KX_QUERY_VERSION_ZAQOEM, &value), KX_OK);
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(driver.requests().empty());

    driver.script(KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_query(kx, KX_QUERY_VALUE_AVAILABLE, KX_QUERY_TEMPERATURE, &value), KX_OK);
    EXPECT_EQ(value, 0);
    driver.script(KX_ERROR_PARAMETER);
    EXPECT_EQ(kx_query(kx, KX_QUERY_VALUE_AVAILABLE, KX_QUERY_TEMPERATURE, &value), KX_OK);
    EXPECT_EQ(value, 1);
    auto sent = driver.sent(74);
    ASSERT_EQ(sent.size(), 2u);
    // The inner query sends the code being probed, 87, in word 4 with a zero parameter in word 5,
    // not the availability code 26.
    std::vector<uint32_t> expected = {28, driver.key, 74, 0, 87, 0, 0};
    EXPECT_EQ(sent[0].words, expected);

    auto lines = driver.trace_lines();
    // One line for the direct version query and two for each of the three availability calls, 1 +
    // 3 * 2. The inner query finishes first, so its line comes before the outer one.
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(
        lines[0],
        "kx_query(kx,cmd=1/KX_QUERY_VERSION_ZAQOEM,par=99,*presult=285475589/11040305) = KX_OK\n");
    EXPECT_EQ(
        lines[1],
        "kx_query(kx,cmd=1/KX_QUERY_VERSION_ZAQOEM,par=0,*presult=285475589/11040305) = KX_OK\n");
    EXPECT_EQ(lines[2],
              "kx_query(kx,cmd=26/KX_QUERY_VALUE_AVAILABLE,par=1,*presult=1/00000001) = KX_OK\n");
    EXPECT_EQ(lines[3], "kx_query(kx,cmd=87/KX_QUERY_TEMPERATURE,par=0,*presult=0/00000000) = "
                        "KX_ERROR_NOTIMPLEMENTED. A not implemented function was called.\n");
    EXPECT_EQ(lines[4],
              "kx_query(kx,cmd=26/KX_QUERY_VALUE_AVAILABLE,par=87,*presult=0/00000000) = KX_OK\n");
    kx_close(kx);
}

// Like get, a query hands back word 6 even on an error, read as signed: 0xfffffff0 becomes -16.
// The parameter is sent the same way, -3 as 0xfffffffd, and a null result pointer is accepted.
TEST(Query, DriverQueryGivesWordSixWhateverTheResult)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    int value = 0;
    driver.script(Answer{KX_ERROR_PARAMETER, {{6, 0xfffffff0}}});
    EXPECT_EQ(kx_query(kx, KX_QUERY_RASTER_XSIZE, -3, &value), KX_ERROR_PARAMETER);
    EXPECT_EQ(value, -16);
    driver.script(Answer{KX_OK, {{6, 1920}}});
    EXPECT_EQ(kx_query(kx, KX_QUERY_RASTER_XSIZE, 0, nullptr), KX_OK);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 2u);
    std::vector<uint32_t> expected = {28, driver.key, 74, 0, 154, 0xfffffffd, 0};
    EXPECT_EQ(sent[0].words, expected);
    kx_close(kx);
}

// Word 4 packs the low bytes of menu, submenu and label number: 0x102, 3 and 0x1ff become
// 0x000203ff. The trace keeps the uncut numbers, 258 and 511.
TEST(OptionMenu, BlockLabelValueAndMask)
{
    RecordingDriver driver;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    // The number before a text is a byte offset. The 64-byte label starts at byte 20 and ends at
    // byte 84, which is word 21, where the value follows, with the mask in word 22.
    driver.script(Answer{KX_OK, {{21, 0x2d}, {22, 0x1fff}}, {{20, "SMPTE274/25P"}}});
    char label[32];
    std::memset(label, 'x', sizeof label);
    int value = 0, mask = 0;
    EXPECT_EQ(kx_option_menu(kx, 0x102, 3, 0x1ff, label, 7, &value, &mask, 0), KX_OK);
    // A size of 7 leaves room for six characters and the terminator. The byte after that must keep
    // its fill.
    EXPECT_STREQ(label, "SMPTE2");
    EXPECT_EQ(label[7], 'x');
    EXPECT_EQ(value, 0x2d);
    EXPECT_EQ(mask, 0x1fff);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 1u);
    std::vector<uint32_t> expected(27, 0);
    expected[0] = 108;
    expected[1] = driver.key;
    expected[2] = 81;
    expected[4] = 0x000203ff;
    EXPECT_EQ(sent[0].words, expected);
    auto lines = driver.trace_lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "kx_option_menu(kx,menu=258,submenu=3,menulabel=511,plabel='SMPTE2',labelsize=7,"
              "pvalue=0000002d,pmask=00001fff) = KX_OK\n");
    kx_close(kx);
}

// Traces failures only: the menu call's category is not set.
class OptionMenuFailures : public kxtest::DriverTest {
protected:
    // Set in the constructor because this runs before SetUp and the test body; the other tests
    // also choose their flags before opening a handle.
    OptionMenuFailures() { driver.trace_flags = KX_TRACE_VTR; }
};

// On an error the caller's label, value and mask stay as they were, yet the trace line shows what
// the driver put in the block: 'partial', 5 and 6.
TEST_F(OptionMenuFailures, LeaveTheOutValuesAlone)
{
    driver.script(Answer{KX_ERROR_PARAMETER, {{21, 5}, {22, 6}}, {{20, "partial"}}});
    char label[16] = "keep";
    int value = -1, mask = -2;
    EXPECT_EQ(kx_option_menu(kx, 1, 0, 9, label, sizeof label, &value, &mask, 0),
              KX_ERROR_PARAMETER);
    EXPECT_STREQ(label, "keep");
    EXPECT_EQ(value, -1);
    EXPECT_EQ(mask, -2);
    EXPECT_EQ(driver.trace_lines(),
              std::vector<std::string>{
                  "kx_option_menu(kx,menu=1,submenu=0,menulabel=9,plabel='partial',labelsize=16,"
                  "pvalue=00000005,pmask=00000006) = KX_ERROR_PARAMETER. Parameter error.\n"});

    // A negative size is refused before anything is sent, and traced like any failure.
    driver.clear();
    EXPECT_EQ(kx_option_menu(kx, 0, 0, 0, label, -1, &value, &mask, 0), KX_ERROR_PARAMETER);
    EXPECT_TRUE(driver.sent(81).empty());
    EXPECT_EQ(driver.trace_lines().size(), 1u);
    EXPECT_EQ(value, -1);
}

TEST(OptionMenu, LabelNeverOverrunsEitherSide)
{
    RecordingDriver driver;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    // A label that fills its whole 64-byte field without a terminator.
    driver.script(Answer{KX_OK, {{21, 1}}, {{20, std::string(64, 'L') + "tail"}}});
    char label[128];
    // The fill is not zero, so a terminator the call failed to write cannot be supplied by the
    // buffer by accident.
    std::memset(label, 'x', sizeof label);
    EXPECT_EQ(kx_option_menu(kx, 0, 0, 0, label, sizeof label, nullptr, nullptr, 0), KX_OK);
    EXPECT_EQ(std::string(label), std::string(64, 'L'));

    driver.clear();
    // Nothing is copied without a buffer or a size; a negative size is refused.
    EXPECT_EQ(kx_option_menu(kx, 0, 0, 0, nullptr, 64, nullptr, nullptr, 0), KX_OK);
    label[0] = 'x';
    EXPECT_EQ(kx_option_menu(kx, 0, 0, 0, label, 0, nullptr, nullptr, 0), KX_OK);
    EXPECT_EQ(label[0], 'x');
    // Both calls above were sent although no label was wanted. The refused one below must leave
    // this count at 2.
    EXPECT_EQ(driver.requests().size(), 2u);
    EXPECT_EQ(kx_option_menu(kx, 0, 0, 0, label, -1, nullptr, nullptr, 0), KX_ERROR_PARAMETER);
    EXPECT_EQ(label[0], 'x');
    EXPECT_EQ(driver.requests().size(), 2u);
    kx_close(kx);
}

// The null handle gives KX_ERROR_NOTIMPLEMENTED and not KX_ERROR_KXNULL, so these two calls do not
// depend on a valid handle.
TEST(Options, FileReadAndWriteAreNotImplemented)
{
    EXPECT_EQ(kx_option_file_read(nullptr, "x"), KX_ERROR_NOTIMPLEMENTED);
    EXPECT_EQ(kx_option_file_write(nullptr, "x"), KX_ERROR_NOTIMPLEMENTED);
}

// A null handle is refused before the result is touched, even for the version query, which needs
// no driver. The 5 has to survive.
TEST(Options, HandleChecks)
{
    int value = 5;
    EXPECT_EQ(kx_option_set(nullptr, 1, 1), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_option_get(nullptr, 1, &value), KX_ERROR_KXNULL);
    EXPECT_EQ(kx_query(nullptr, KX_QUERY_VERSION_ZAQOEM, 0, &value), KX_ERROR_KXNULL);
    EXPECT_EQ(value, 5);
}

// The text lookups work with a null handle. Some option values are split into parts: for 220,
// 0x7f010002 still gives "3dsource topbottom" despite its top byte, and the layout 2 that is valid
// there is unknown under 0x20002. Several query texts, such as the temperature and voltage names,
// are tested with value 0 alone.
TEST(Options, ValueTexts)
{
    struct TextCase {
        int option;
        int value;
        const char *text;
    };
    const TextCase options[] = {
        {31, 0, "sdi"},
        {31, 4, "sdi3"},
        {31, 7, "?"},
        {96, 2, "mirror"},
        {96, 3, "?"},
        {180, 0x11, "dvi12 stereo"},
        {180, 0x02, "dvi16"},
        {180, 0x23, "?"},
        {180, 0x20, "dvi8"},
        {202, 0x102, "hdmi"},
        {202, 3, "?"},
        {205, 0, "?"},
        {205, 3, "3GBit/B"},
        {209, 1, "head"},
        {220, 0x7f010002, "3dsource topbottom"},
        {220, 0x20001, "3dstream framepacking"},
        {220, 0x20002, "?"},
        {64, 0, "?"},
    };
    for (const TextCase &c : options)
        EXPECT_STREQ(kx_option_value2string(nullptr, c.option, c.value), c.text)
            << c.option << " " << c.value;

    const TextCase queries[] = {
        {1, 0, "Zaqoem"},
        {2, 5, "Driver"},
        {13, 0, "Unknown"},
        {13, 1000, "Unknown card"},
        {13, -1, "Unknown card"},
        {14, 3, "dvi"},
        {90, 1, "swapped"},
        {87, 0, "Temperature"},
        {121, 0, "1.5V"},
        {125, 0, "12.0V"},
        {141, 0, "Fanspeed"},
        {171, 0, "1.2V"},
        {173, 0, "2.3V"},
        {174, 0, "?"},
        {5, 0, "?"},
    };
    for (const TextCase &c : queries)
        EXPECT_STREQ(kx_query_value2string(nullptr, c.option, c.value), c.text)
            << c.option << " " << c.value;
    // Pins no name for card 1, just that it differs from the text for card 0.
    EXPECT_STRNE(kx_query_value2string(nullptr, 13, 1), "Unknown");
}

// Device type 6 selects the second backend when the handle is opened, so it must be set first. The
// single request is the option set: the version query and the file call send nothing. Two trace
// lines for three calls also show that the file call is not traced.
TEST(Options, SecondBackendSendsTheSameRequests)
{
    RecordingDriver driver;
    driver.device_type = 6;
    driver.trace_flags = KX_TRACE_SETUP;
    kx_handle kx = driver.open();
    ASSERT_NE(kx, nullptr);
    int value = 0;
    EXPECT_EQ(kx_option_set(kx, KX_OPTION_SYNCMODE, 2), KX_OK);
    EXPECT_EQ(kx_query(kx, KX_QUERY_VERSION_ZAQOEM, 0, &value), KX_OK);
    EXPECT_EQ(value, 0x11040305);
    EXPECT_EQ(kx_option_file_read(kx, "x"), KX_ERROR_NOTIMPLEMENTED);
    auto sent = driver.requests();
    ASSERT_EQ(sent.size(), 1u);
    std::vector<uint32_t> expected = {28, driver.key, 71, 0, 1, 64, 2};
    EXPECT_EQ(sent[0].words, expected);
    EXPECT_EQ(driver.trace_lines().size(), 2u);
    kx_close(kx);
}

} // namespace
