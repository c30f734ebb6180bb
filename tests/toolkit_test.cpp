// The toolkit layer's own work: text copies, the width check, the line reader,
// and answering for operations the host's table lacks.
#include <gtest/gtest.h>

#include <string>

#include "../toolkit/src/toolkit_state.h"
#include "ProHostTable.h"
#include "named_cases.h"

namespace {

using vedo_test::PrintTo;

struct EncodingScope {
  explicit EncodingScope(const char* encoding) { toolkit::open_text_converter(encoding); }
  ~EncodingScope() { toolkit::open_text_converter(nullptr); }
};

struct CopyCase {
  const char* name;
  const char* encoding;
  std::string narrow; // in that encoding
  std::u16string wide;
};

class TextCopy : public ::testing::TestWithParam<CopyCase> {};

TEST_P(TextCopy, RoundTripsThroughBothCopies) {
  const CopyCase& c = GetParam();
  EncodingScope scope(c.encoding);
  ProWchar wide[64];
  ProStringToWstring(wide, c.narrow.c_str(), 64);
  EXPECT_EQ(std::u16string(wide), c.wide);
  char narrow[64];
  ProWstringToString(narrow, c.wide.c_str(), sizeof narrow);
  EXPECT_EQ(std::string(narrow), c.narrow);
}

INSTANTIATE_TEST_SUITE_P(
    Encodings, TextCopy,
    ::testing::Values(CopyCase{"Ascii", "UTF-8", "BRACKET", u"BRACKET"},
                      CopyCase{"Utf8TwoByte", "UTF-8",
                               "Gr\xC3\xBC\xC3\x9F"
                               "e",
                               u"Gr\u00FC\u00DFe"},
                      CopyCase{"Utf8SurrogatePair", "UTF-8", "\xF0\x9F\x94\xA9", u"\U0001F529"},
                      CopyCase{"Windows1252", "windows-1252",
                               "Gr\xFC\xDF"
                               "e \x80",
                               u"Gr\u00FC\u00DFe \u20AC"},
                      // One shift in and one out around the whole run.
                      CopyCase{"Iso2022JpStateful", "ISO-2022-JP", "a\x1B$BItIt\x1B(Bb",
                               u"a\u90E8\u90E8b"}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST(TextCopy, NarrowCopyCutsOnCharacterBoundary) {
  EncodingScope scope("UTF-8");
  // Eight bytes of room: "ab" and two 3-byte characters fit, the third does not.
  char narrow[9];
  ProWstringToString(narrow, u"ab\u20AC\u20AC\u20AC", sizeof narrow);
  EXPECT_EQ(std::string(narrow), "ab\xE2\x82\xAC\xE2\x82\xAC");
  // A stateful language's cut text still ends in its initial shift.
  EncodingScope japanese("ISO-2022-JP");
  char shifted[11]; // "\x1B$B", two bytes a character, "\x1B(B": two fit
  ProWstringToString(shifted, u"\u90E8\u90E8\u90E8", sizeof shifted);
  EXPECT_EQ(std::string(shifted), "\x1B$BItIt\x1B(B");
  char tiny[1];
  ProWstringToString(tiny, u"abc", sizeof tiny);
  EXPECT_EQ(tiny[0], '\0');
}

TEST(TextCopy, WideCopyNeverSplitsASurrogatePair) {
  EncodingScope scope("UTF-8");
  ProWchar wide[4]; // three units of room: "a" and one pair fit, the next pair does not
  ProStringToWstring(wide, "a\xF0\x9F\x94\xA9\xF0\x9F\x94\xA9", 4);
  EXPECT_EQ(std::u16string(wide), u"a\U0001F529");
  ProWchar three[3]; // two units: "a" fits, the pair that would be cut is left out
  ProStringToWstring(three, "a\xF0\x9F\x94\xA9", 3);
  EXPECT_EQ(std::u16string(three), u"a");
}

TEST(TextCopy, NameLongerThanItsFieldIsCut) {
  EncodingScope scope("windows-1252");
  char field[32];
  const std::u16string name(40, u'\u00E9');
  ProWstringToString(field, name.c_str(), sizeof field);
  EXPECT_EQ(std::string(field), std::string(31, '\xE9'));
}

TEST(LineReader, AnswersForLineMissingDataAndOtherCurves) {
  ProCurvedata line{};
  line.line = ProLinedata{PRO_CURVE_TYPE_LINE, {0, 0, 20}, {1, 2, 3}};
  double end1[3] = {-1, -1, -1};
  double end2[3] = {-1, -1, -1};
  EXPECT_EQ(ProLinedataGet(&line, end1, end2), PRO_TK_NO_ERROR);
  EXPECT_EQ(end1[2], 20.0);
  EXPECT_EQ(end2[1], 2.0);

  ProCurvedata arc{};
  arc.type = 3;
  double untouched[3] = {7, 7, 7};
  EXPECT_EQ(ProLinedataGet(&arc, untouched, untouched), PRO_TK_INVALID_TYPE);
  EXPECT_EQ(untouched[0], 7.0);
  EXPECT_EQ(ProLinedataGet(nullptr, untouched, untouched), PRO_TK_BAD_INPUTS);
}

TEST(HostTable, MissingOperationsAnswerGeneralError) {
  // No host loaded: every forwarded operation answers as a host that lacks it.
  ProMdl model = nullptr;
  EXPECT_EQ(ProMdlCurrentGet(&model), PRO_TK_GENERAL_ERROR);
  EXPECT_EQ(prodb_get_model_units(nullptr, 0, nullptr, nullptr, nullptr), PRO_TK_GENERAL_ERROR);
  EXPECT_EQ(ProMessageDisplay(u"usermsg.txt", "OK", nullptr), PRO_TK_GENERAL_ERROR);
  EXPECT_EQ(ProUIDialogCreate("vedo_slv", "vedo_slv"), PRO_TK_GENERAL_ERROR);
}

TEST(WidthCheck, ReportsTheLayerWidth) {
  int width = 0;
  EXPECT_EQ(ProWcharSizeVerify(2, &width), PRO_TK_NO_ERROR);
  EXPECT_EQ(width, 2);
  EXPECT_NE(ProWcharSizeVerify(4, &width), PRO_TK_NO_ERROR);
  EXPECT_EQ(width, 2);
}

} // namespace
