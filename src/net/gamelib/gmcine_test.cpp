/*
 * Checks the statement table against a second, textual copy of all its definitions. Each row is
 * parsed into triples and compared with what the lookup returns, and statements without a row must
 * give null. Further tests check which statements share one array and that a number beyond the
 * table ends the process.
 */
#include "net/gamelib/gmcine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

// The statements that have definitions, as triples; P is the shared start.
const char* const ROWS[] = {
    "1 | P (3,16,2)",
    "8 | (0,0,0) (3,19,0) (4,20,2) (5,21,2) (6,22,2)",
    "9 | (0,0,0) (3,19,0) (4,20,2) (5,21,2)",
    "10 | P (3,16,1)",
    "11 | P (3,16,1)",
    "12 | P (3,16,1) (4,17,0)",
    "13 | P (3,16,0) (4,17,0) (5,18,1)",
    "14 | P (3,16,4) (4,17,0)",
    "15 | P (3,16,2) (4,17,4) (5,18,0)",
    "16 | P (3,16,4) (4,17,0)",
    "17 | P (3,16,2) (4,17,4) (5,18,0)",
    "18 | P (3,16,4) (4,17,0)",
    "19 | P (3,16,2) (4,17,4) (5,18,0)",
    "20 | P (3,16,1) (4,17,1) (5,18,1)",
    "21 | P (3,16,0) (4,17,2)",
    "22 | P (3,16,0) (4,17,0) (5,18,2)",
    "23 | P (3,7,1) (4,8,1) (5,9,0) (6,10,0)",
    "24 | P (3,10,0)",
    "25 | P (3,11,0) (4,12,0)",
    "26 | P (3,12,0)",
    "27 | P (3,16,2)",
    "28 | P",
    "29 | P (3,14,0) (4,13,0)",
    "30 | P (3,14,0) (4,13,0)",
    "31 | P (3,14,0) (4,13,0) (5,15,0)",
    "32 | P (3,13,0)",
    "33 | P (3,14,0)",
    "34 | P (3,16,3) (4,17,0)",
    "37 | P (3,16,2) (4,17,0) (5,18,1)",
    "40 | P (3,16,2) (4,17,3)",
    "41 | P (3,16,2) (4,17,3) (5,18,3)",
    "44 | P (3,16,2) (4,17,0)",
    "50 | P (3,16,2) (4,17,2)",
    "51 | P (3,16,2) (4,17,2)",
    "52 | P (3,16,2) (4,17,2) (5,18,2)",
    "53 | P (3,16,2) (4,17,2) (5,18,2)",
    "54 | P (3,16,2)",
    "55 | P (3,16,2) (4,17,2)",
    "56 | P (3,16,2) (4,17,2)",
    "57 | P (3,16,2) (4,17,2) (5,18,0)",
    "58 | P (3,16,2) (4,17,2)",
    "76 | P (3,16,3) (4,17,3) (5,18,1)",
    "82 | P (3,16,1)",
    "83 | P (3,16,0)",
    "84 | P (3,16,0) (4,17,0)",
    "85 | P (3,16,1)",
    "86 | P (3,16,0) (4,17,0) (5,18,0)",
    "89 | P (3,16,0)",
    "90 | P (3,16,0)",
};

// Turns the field part of a row into triples. A leading P is first replaced by the four shared
// triples, and the end triple, which the rows leave out, is appended. A row holding only "P" thus
// gives five triples.
std::vector<CineStatementField> Parse(std::string text) {
    const std::string prefix = "(0,0,0) (23,23,0) (1,1,0) (2,2,2)";
    if (text.rfind("P", 0) == 0)
        text = prefix + text.substr(1);
    std::vector<CineStatementField> out;
    // Jumps from one opening bracket to the next, so the spaces between triples need no handling.
    for (size_t pos = text.find('('); pos != std::string::npos; pos = text.find('(', pos + 1)) {
        CineStatementField f{};
        EXPECT_EQ(sscanf(text.c_str() + pos, "(%u,%u,%u)", &f.position, &f.field, &f.kind), 3);
        out.push_back(f);
    }
    out.push_back({24, 24, 5});
    return out;
}

TEST(GmCineTest, StatementDefinitions) {
    std::map<uint32_t, std::vector<CineStatementField>> expect;
    for (const char* row : ROWS) {
        unsigned statement = 0;
        int used = 0;
        // The %n stores how many characters were read but does not count as a conversion, so
        // success is 1. For "28 | P" it stores 5, the offset of the "P".
        ASSERT_EQ(sscanf(row, "%u | %n", &statement, &used), 1) << row;
        expect[statement] = Parse(row + used);
    }
    // The map merges rows with the same number, so a repeated or dropped row shows up as a smaller
    // count.
    EXPECT_EQ(expect.size(), 49u);
    for (uint32_t s = 0; s < CINE_STATEMENTS; ++s) {
        const CineStatementField* def = GmCineStatementGet(s);
        auto it = expect.find(s);
        if (it == expect.end()) {
            EXPECT_EQ(def, nullptr) << s;
            continue;
        }
        // Must be an assertion that leaves the test, because the pointer is read below.
        ASSERT_NE(def, nullptr) << s;
        // The reader stops at the end field; nothing before it may carry that id.
        size_t i = 0;
        for (; i < it->second.size(); ++i) {
            const CineStatementField& want = it->second[i];
            EXPECT_EQ(def[i].position, want.position) << s << " #" << i;
            EXPECT_EQ(def[i].field, want.field) << s << " #" << i;
            EXPECT_EQ(def[i].kind, want.kind) << s << " #" << i;
            // Keeps the loop from reading past a definition that is shorter than expected.
            if (def[i].field == CINE_FIELD_END)
                break;
        }
        // After the break, i is the index of the end triple, so i + 1 is the definition's length.
        // If the end id was not met, i equals the expected size and the check fails as well.
        EXPECT_EQ(i + 1, it->second.size()) << s;
    }
    // Statement 1 ends right after (3,16,2).
    const CineStatementField* one = GmCineStatementGet(1);
    EXPECT_EQ(one[4].field, 16u);
    EXPECT_EQ(one[5].field, CINE_FIELD_END);
}

TEST(GmCineTest, SharedDefinitions) {
    const std::vector<std::vector<uint32_t>> groups = {
        {10, 11}, {14, 16, 18}, {15, 19}, {29, 30}, {50, 51, 55, 56, 58}, {52, 53}, {82, 85},
    };
    for (const auto& g : groups)
        for (uint32_t s : g)
            EXPECT_EQ(GmCineStatementGet(s), GmCineStatementGet(g[0])) << s;
}

// Each call runs in a child process, whose error output must match the assertion text; the test
// process itself goes on.
TEST(GmCineDeathTest, StatementBeyondTheTableIsFatal) {
    EXPECT_DEATH(GmCineStatementGet(CINE_STATEMENTS), "statement < CINE_STATEMENTS");
    EXPECT_DEATH(GmCineStatementGet(0xFFFFFFFF), "statement < CINE_STATEMENTS");
}

} // namespace
