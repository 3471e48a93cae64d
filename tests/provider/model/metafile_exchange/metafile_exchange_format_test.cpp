// The texts of the metafile exchange, read from what a peer may send.
#include "metafile_exchange_format.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using State = zevp::MetafileReplyReader::State;

// The state and the end of a reply are judged apart: a count of 0 or -4 is refused yet over, while
// "OK" or "2x" is refused with the end of the reply still unknown.
TEST(MetafileExchangeFormat, RepliesAreTakenWholeOrRefused) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    State state;
    int32_t status;
    std::vector<std::string> records;
    bool over;  // nothing more of it is to come
  };
  // In the last row the two header lines take 6 bytes, so the reply comes to 16 MiB and 6 bytes
  // without one record ended.
  const Case cases[] = {
      {"whole", {"0 \n2 \na\nb\n"}, State::Complete, 0, {"a", "b"}, true},
      {"in pieces, split inside each field", {"0", " \n2", " \na", "\nb", "\n"}, State::Complete, 0, {"a", "b"}, true},
      {"a record without its line end is not there yet", {"0 \n2 \na\nb"}, State::Incomplete, 0, {"a"}, false},
      {"empty lines are no records", {"\n0 \n\n1 \n\n\nonly\n"}, State::Complete, 0, {"only"}, true},
      {"more records than announced: the count holds", {"0 \n1 \na\nb\n"}, State::Complete, 0, {"a"}, true},
      {"not found", {"1 \n"}, State::Complete, 1, {}, true},
      {"no records", {"0 \n0 \n"}, State::Invalid, 0, {}, true},
      {"a negative count", {"0 \n-4 \n"}, State::Invalid, 0, {}, true},
      {"a status that is no number", {"OK \n"}, State::Invalid, 0, {}, false},
      {"a count with more after it", {"0 \n2x \n"}, State::Invalid, 0, {}, false},
      {"a count beyond 32 bits", {"0 \n99999999999 \n"}, State::Invalid, 0, {}, false},
      {"longer than any metafile", {"0 \n9 \n", std::string(16 * 1024 * 1024, 'x')}, State::Invalid, 0, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    zevp::MetafileReplyReader reader;
    for (const std::string& piece : c.pieces) reader.add(piece.data(), piece.size());
    EXPECT_EQ(reader.state(), c.state);
    EXPECT_EQ(reader.over(), c.over);
    // The status counts only for a complete reply; the 0 in the other rows is a filler.
    if (c.state == State::Complete) {
      EXPECT_EQ(reader.status(), c.status);
    }
    // An incomplete reply already shows the records whose line end has come: of "a\nb" after a
    // count of 2, only "a".
    if (c.state != State::Invalid) {
      EXPECT_EQ(reader.records(), c.records);
    }
  }
}

TEST(MetafileExchangeFormat, ARequestNamesOneMetafile) {
  // A null name marks a request that must be refused. The keyword is matched by case and as a
  // whole word; blanks before it and words after the name are ignored.
  const std::pair<const char*, const char*> cases[] = {
      {"GETMETA m.mdl", "m.mdl"}, {"  GETMETA   m.mdl  extra", "m.mdl"}, {"GETMETA", nullptr},
      {"GETMETA   ", nullptr},    {"getmeta m.mdl", nullptr},              {"GETMETAX m", nullptr},
      {"", nullptr},
  };
  for (const auto& [request, name] : cases) {
    SCOPED_TRACE(request);
    std::string parsed;
    EXPECT_EQ(zevp::ParseMetafileRequest(request, &parsed), name != nullptr);
    if (name != nullptr) {
      EXPECT_EQ(parsed, name);
    }
  }
  // "GETMETA " takes 8 bytes, so a name of 247 makes 255, the longest request that is built; one
  // byte more gives an empty text, not a cut name.
  EXPECT_EQ(zevp::MetafileRequest(std::string(247, 'n').c_str()), "GETMETA " + std::string(247, 'n'));
  EXPECT_EQ(zevp::MetafileRequest(std::string(248, 'n').c_str()), "") << "256 bytes do not fit";
}

}  // namespace
