/*
 * Builds JSON texts of known nesting depth and checks which of them json_reader::parse accepts,
 * where a refusal comes back as a discarded value. A table probes both sides of kMaxDepth, for
 * arrays, objects and brackets inside strings. A second test compares an ordinary text with the
 * result of nlohmann's own parser.
 */
#include "core/utils/json_reader.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace nidora;

namespace {

// Puts depth copies of open before inner and as many of close after it, so an open of two levels
// gives twice the depth.
QByteArray nested(int depth, const char* open = "[", const char* close = "]", const QByteArray& inner = "1") {
    return QByteArray(open).repeated(depth) + inner + QByteArray(close).repeated(depth);
}

} // namespace

TEST(JsonReaderTest, RefusesNestingPastTheCapBeforeBuildingAnything) {
    const int cap = json_reader::kMaxDepth;
    struct Case {
        const char* name;
        QByteArray text;
        bool read;
    };
    // The mixed rows rely on an even cap: cap / 2 pairs make cap levels, and one bracket around
    // them makes cap + 1. Siblings reach 1 + (cap - 1) = cap levels however many stand side by
    // side.
    const Case cases[] = {
        {"arrays at the cap", nested(cap), true},
        {"arrays one past the cap", nested(cap + 1), false},
        {"objects at the cap", nested(cap, "{\"a\":", "}"), true},
        {"objects one past the cap", nested(cap + 1, "{\"a\":", "}"), false},
        {"mixed at the cap", nested(cap / 2, "[{\"k\":", "}]"), true},
        {"mixed one past the cap", "[" + nested(cap / 2, "{\"k\":[", "]}") + "]", false},
        {"siblings do not add up", "[" + nested(cap - 1) + "," + nested(cap - 1) + "]", true},
        {"60 KB deep", nested(30000, "{\"pin\":", "}"), false},
        {"2 MB deep", nested(1 << 20), false},
        {"brackets inside a string", "{\"a\":\"" + QByteArray("[{").repeated(5000) + "\"}", true},
        {"escaped quote keeps the string open", "[\"\\\"" + QByteArray("[").repeated(cap + 5) + "\"]", true},
        {"escaped backslash ends the string", "[\"\\\\\"," + nested(cap) + "]", false},
        {"closers first buy no room", QByteArray("]").repeated(10) + nested(cap + 1), false},
        {"not JSON", "{nem json", false},
        {"empty", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const nlohmann::ordered_json j = json_reader::parse(c.text);
        EXPECT_EQ(!j.is_discarded(), c.read);
    }
}

TEST(JsonReaderTest, ReadsOrdinaryTextAsTheParserDoes) {
    const QByteArray text = R"({"b":[1,{"c":null}],"a":"[{\"x\"}]","n":-1.5})";
    const nlohmann::ordered_json j = json_reader::parse(text);
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j, nlohmann::ordered_json::parse(text.constBegin(), text.constEnd()));
    EXPECT_EQ(j.begin().key(), "b"); // members keep their order
}
