// The host profile functions over real files: syntax, name matching,
// truncation, defaults, integer conversion, the parsed copy and its
// renewal, the call log, and robustness.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>
#include <string>

#include <gtest/gtest.h>

#include "fixture.h"
#include "platform/host/control.h"
#include "platform/host/profile_control.h"
#include "platform/platform.h"

namespace {

// The UTF-16LE code units of a Latin-1 text, without and with the
// byte-order mark.
std::string Utf16Units(const std::string &text) {
    // Latin-1 codes equal the first 256 Unicode code points, so widening a character only means
    // putting a zero high byte behind it: "[S" becomes 5B 00 53 00. The result carries no mark, so
    // it can also be appended to text that already has one.
    std::string units;
    for (char c : text) {
        units += c;
        units += '\0';
    }
    return units;
}

// The mark FF FE belongs at the very start only. A case that joins several pieces therefore uses
// this for the first and Utf16Units for the rest.
std::string Utf16(const std::string &text) { return "\xFF\xFE" + Utf16Units(text); }

// Gives each test one profile file, test.CFG, at path_. Write replaces its content and Read looks
// a key up in it. Tests that need another file, size or default call the API directly.
class ProfileTest : public HostTest {
protected:
    // Only the path is built here and no file is written, so a test that never calls Write runs
    // against a missing file.
    void SetUp() override {
        dir_ = TempDir();
        path_ = dir_ + "/test.CFG";
    }
    // The name must stay the same as the one in path_, or Read would look at a different file from
    // the one written. Tests call this repeatedly and expect only the last content to count.
    void Write(const std::string &content) { WriteFile("test.CFG", content); }
    // Reads with no default into a 256-byte buffer; "<absent>" when the
    // call returns 0 (then the buffer must hold the empty text).
    std::string Read(const char *section, const char *key) {
        // The 'x' fill keeps stale zeros from passing as a result: a call that returned 0 without
        // writing its terminating zero would fail the checks below.
        char buffer[256];
        memset(buffer, 'x', sizeof buffer);
        DWORD count = GetPrivateProfileStringA(section, key, nullptr, buffer, sizeof buffer, path_.c_str());
        // The count leaves out the terminating zero. Equality with strlen also shows that no zero
        // byte lies inside the returned text.
        EXPECT_EQ(count, strlen(buffer));
        // With a null default, a missing key and a key with an empty value both return 0, so
        // "<absent>" covers the two alike. That is why rows such as "key=" expect it.
        if (count == 0) {
            EXPECT_STREQ(buffer, "");
            return "<absent>";
        }
        return buffer;
    }
    std::string dir_;
    std::string path_;
};

// One row of the syntax table: the whole file, the lookup and the text Read should give. The
// content is a std::string because some rows hold NUL bytes, which would end a plain C string
// early.
struct SyntaxCase {
    const char *name;
    std::string content;
    const char *section;
    const char *key;
    const char *expected;
};

TEST_F(ProfileTest, FileSyntax) {
    // Rows with a NUL pass the length explicitly, and it must be recounted when the text changes:
    // "[S]\nkey=ab\0cd\n" is 4 + 4 + 2 + 1 + 2 + 1 = 14 bytes. In the wider-character row the
    // bytes AC 20 form the code unit 0x20AC, which is above 0xFF and so reads as '?', while 0xE4
    // fits in a byte and stays.
    const SyntaxCase cases[] = {
        {"plain", "[S]\nkey=value\n", "S", "key", "value"},
        {"blanks around names and value", "  [S]  \n \t key \t=\t value  \t\n", "S", "key", "value"},
        {"blanks inside the brackets", "[ \tS ]\nkey=v\n", "S", "key", "v"},
        {"text after the bracket", "[S] ; note\nkey=v\n", "S", "key", "v"},
        // A '[' without ']' opens no section: the keys behind it stay in the
        // section before.
        {"missing closing bracket opens nothing", "[S\nkey=v\n", "S", "key", "<absent>"},
        {"keys behind a missing bracket stay in the section before", "[A]\nx=1\n[S\nkey=v\n", "A", "key",
         "v"},
        // A second ']' belongs to the name, which runs to the last one.
        {"name runs to the last bracket", "[S]]\nkey=v\n", "S]", "key", "v"},
        {"doubled bracket is not the plain name", "[S]]\nkey=v\n", "S", "key", "<absent>"},
        {"bracket in a note behind the header", "[S] ; [old]\nkey=v\n", "S] ; [old", "key", "v"},
        {"the note's bracket hides the plain name", "[S] ; [old]\nkey=v\n", "S", "key", "<absent>"},
        {"inner blanks kept", "[S]\nkey=a \t b\n", "S", "key", "a \t b"},
        {"double quotes removed", "[S]\nkey=\"  spaced  \"\n", "S", "key", "  spaced  "},
        {"single quotes removed", "[S]\nkey='v'\n", "S", "key", "v"},
        {"quotes outside the blanks", "[S]\nkey=  \"v\"  \n", "S", "key", "v"},
        {"mismatched quotes kept", "[S]\nkey=\"v'\n", "S", "key", "\"v'"},
        {"one quote kept", "[S]\nkey=\"\n", "S", "key", "\""},
        {"inner quotes kept", "[S]\nkey=a\"b\"\n", "S", "key", "a\"b\""},
        {"empty quotes give empty", "[S]\nkey=\"\"\n", "S", "key", "<absent>"},
        {"empty value", "[S]\nkey=\n", "S", "key", "<absent>"},
        {"blank value", "[S]\nkey=  \t \n", "S", "key", "<absent>"},
        {"equals sign in the value", "[S]\nkey=a=b\n", "S", "key", "a=b"},
        {"comment line", "[S]\n;key=commented\n", "S", "key", "<absent>"},
        {"indented comment line", "[S]\n  ;key=commented\nkey=real\n", "S", "key", "real"},
        {"comment character inside a value", "[S]\nkey=a;b\n", "S", "key", "a;b"},
        {"section names ignore case", "[sYsTeM]\nkey=v\n", "System", "key", "v"},
        {"key names ignore case", "[S]\nSHOW window=1\n", "S", "Show Window", "1"},
        {"first key of a name wins", "[S]\nkey=first\nKEY=second\n", "S", "key", "first"},
        {"first section of a name wins", "[S]\nkey=1\n[s]\nkey=2\n", "S", "key", "1"},
        {"a repeated section adds nothing", "[S]\na=1\n[T]\n[S]\nkey=2\n", "S", "key", "<absent>"},
        {"key in another section", "[A]\nkey=1\n[S]\nother=2\n", "S", "key", "<absent>"},
        {"key before every section", "key=1\n[S]\nother=2\n", "S", "key", "<absent>"},
        {"section name is not a prefix match", "[System2]\nkey=1\n", "System", "key", "<absent>"},
        {"key name is not a prefix match", "[S]\nkey1=1\n", "S", "key", "<absent>"},
        {"line without equals sign ignored", "[S]\nkey\nkey=v\n", "S", "key", "v"},
        {"CRLF line ends", "[S]\r\nkey=v\r\nnext=w\r\n", "S", "key", "v"},
        {"CRLF last line", "[S]\r\nkey=v\r\n", "S", "key", "v"},
        {"lone CR line ends", "[S]\rkey=v\rnext=w", "S", "next", "w"},
        {"no final line end", "[S]\nkey=v", "S", "key", "v"},
        {"empty lines", "\n\n[S]\n\n\nkey=v\n\n", "S", "key", "v"},
        // A UTF-8 byte-order mark is part of the first line: a header there is
        // lost, and its keys belong to no section.
        {"UTF-8 byte-order mark hides a header on line 1", "\xEF\xBB\xBF[S]\nkey=v\n", "S", "key", "<absent>"},
        {"UTF-8 byte-order mark before a comment line", "\xEF\xBB\xBF; note\n[S]\nkey=v\n", "S", "key", "v"},
        // UTF-16LE with its mark is text; code units above 0xFF become '?'.
        {"UTF-16LE with byte-order mark", Utf16("[S]\r\nkey=v\r\n"), "S", "key", "v"},
        {"UTF-16LE Latin-1 and wider characters", Utf16("[S]\nkey=\xE4") + std::string("\xAC\x20", 2) + Utf16Units("x"),
         "S", "key", "\xE4?x"},
        {"UTF-16LE odd last byte dropped", Utf16("[S]\nkey=ab") + "c", "S", "key", "ab"},
        {"UTF-16LE without its mark is bytes", Utf16Units("[S]\nkey=v"), "S", "key", "<absent>"},
        {"bytes above 127 kept", "[S]\nkey=\xE4\xF6\xFC\n", "S", "key", "\xE4\xF6\xFC"},
        {"NUL ends the value", std::string("[S]\nkey=ab\0cd\n", 14), "S", "key", "ab"},
        {"NUL hides a section header behind it", std::string("[S]\nk=a\0[X]\nkey=1\n", 18), "S", "key",
         "1"},
        {"NUL inside a key name", std::string("[S]\nke\0y=1\n", 11), "S", "key", "<absent>"},
        {"empty file", "", "S", "key", "<absent>"},
        {"missing section", "[T]\nkey=v\n", "S", "key", "<absent>"},
    };
    // All rows rewrite the same path in quick succession, so each also depends on the new content
    // replacing any parsed copy of the row before. The trace names the failing row, and EXPECT
    // lets the remaining rows run.
    for (const SyntaxCase &c : cases) {
        SCOPED_TRACE(c.name);
        Write(c.content);
        EXPECT_EQ(Read(c.section, c.key), c.expected);
    }
}

// Write is never called, so path_ names no file. An empty and a null file name must end the same
// way: the default is copied and its length returned, 4 for "dflt".
TEST_F(ProfileTest, MissingFileAndNoFileNameGiveTheDefault) {
    char buffer[16];
    EXPECT_EQ(GetPrivateProfileStringA("S", "key", "dflt", buffer, sizeof buffer, path_.c_str()), 4u);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(GetPrivateProfileStringA("S", "key", "dflt", buffer, sizeof buffer, ""), 4u);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(GetPrivateProfileStringA("S", "key", "dflt", buffer, sizeof buffer, nullptr), 4u);
    EXPECT_STREQ(buffer, "dflt");
    EXPECT_EQ(GetPrivateProfileIntA("S", "key", 77, path_.c_str()), 77u);
    EXPECT_EQ(GetPrivateProfileIntA("S", "key", 77, ""), 77u);
}

TEST_F(ProfileTest, DefaultText) {
    Write("[S]\nkey=v\n");
    char buffer[16];
    memset(buffer, 'x', sizeof buffer);
    // A null default acts as an empty one: the count is 0, but the terminating zero is still
    // written over the 'x' fill.
    EXPECT_EQ(GetPrivateProfileStringA("S", "none", nullptr, buffer, sizeof buffer, path_.c_str()), 0u);
    EXPECT_STREQ(buffer, "");
    // Trailing blanks of the default are cut; leading ones stay.
    EXPECT_EQ(GetPrivateProfileStringA("S", "none", " d \t ", buffer, sizeof buffer, path_.c_str()), 2u);
    EXPECT_STREQ(buffer, " d");
    // A present key does not use the default.
    EXPECT_EQ(GetPrivateProfileStringA("S", "key", "dflt", buffer, sizeof buffer, path_.c_str()), 1u);
    EXPECT_STREQ(buffer, "v");
    // The default is cut to the buffer too.
    EXPECT_EQ(GetPrivateProfileStringA("S", "none", "0123456789ABCDEFGH", buffer, sizeof buffer,
                                       path_.c_str()),
              15u);
    // The default has 18 characters and the buffer 16 bytes. One byte goes to the terminating
    // zero, so 15 characters remain, ending at 'E'.
    EXPECT_STREQ(buffer, "0123456789ABCDE");
}

// The expected count is the smaller of valueLength and size - 1. For example, 10 characters fit
// whole into 11 bytes, lose one in 10 bytes, and leave nothing but the terminating zero in 1 byte.
struct TruncationCase {
    size_t valueLength;
    DWORD size;
    DWORD expectedCount;
};

TEST_F(ProfileTest, ValueCutToTheBufferNeverWritesBeyondIt) {
    const TruncationCase cases[] = {
        {255, 256, 255}, {256, 256, 255}, {300, 256, 255}, {100000, 256, 255},
        {10, 11, 10},    {10, 10, 9},     {10, 2, 1},      {10, 1, 0},
    };
    for (const TruncationCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.valueLength << " characters into " << c.size);
        std::string value;
        // The letters cycle through a to z, so a value copied from the wrong offset differs from
        // the expected prefix. A single repeated letter would hide that.
        for (size_t i = 0; i < c.valueLength; ++i) value += (char)('a' + i % 26);
        Write("[S]\nkey=" + value + "\nafter=1\n");
        // The array must stay larger than the biggest size in the table. With 300 bytes and a size
        // of 256, 44 guard bytes remain, and '#' never occurs in the value.
        char buffer[300];
        memset(buffer, '#', sizeof buffer);
        EXPECT_EQ(GetPrivateProfileStringA("S", "key", nullptr, buffer, c.size, path_.c_str()),
                  c.expectedCount);
        // Building the string stops at the first zero, so this checks the place of the terminator
        // as well as the text: 10 characters into 2 bytes must read back as "a".
        EXPECT_EQ(std::string(buffer), value.substr(0, c.expectedCount));
        // Every byte from c.size on must keep its fill. ASSERT stops at the first damaged byte
        // instead of reporting each one.
        for (size_t i = c.size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#') << "byte " << i;
    }
}

// With size 0 there is no room even for the terminating zero, so the buffer must stay untouched.
// It is checked as a single byte because it holds no terminator and can't be read as a string.
TEST_F(ProfileTest, ZeroSizeOrNoBufferWritesNothing) {
    Write("[S]\nkey=value\n");
    char buffer[4] = {'#', '#', '#', '#'};
    EXPECT_EQ(GetPrivateProfileStringA("S", "key", nullptr, buffer, 0, path_.c_str()), 0u);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(GetPrivateProfileStringA("S", "key", nullptr, nullptr, 4, path_.c_str()), 0u);
}

// A null section or key is the API's request for a list of names, where each name ends in a zero
// and one more zero ends the list. Here such a request returns 0 and an empty list, even though
// the file has a section and a key.
TEST_F(ProfileTest, EnumerationFormsGiveAnEmptyList) {
    Write("[S]\nkey=value\n");
    char buffer[8];
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetPrivateProfileStringA(nullptr, "key", nullptr, buffer, sizeof buffer, path_.c_str()), 0u);
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(buffer[1], 0);
    // The fill is renewed so that the zeros left by the first call can't satisfy the check on the
    // second.
    memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(GetPrivateProfileStringA("S", nullptr, nullptr, buffer, sizeof buffer, path_.c_str()), 0u);
    EXPECT_EQ(buffer[0], 0);
}

struct IntCase {
    const char *line;  // the line after "[S]", or null for no key at all
    // Signed, while the result is unsigned: a default of -1 comes back as 0xFFFFFFFF.
    INT nDefault;
    UINT expected;
};

TEST_F(ProfileTest, IntegerValues) {
    // The default 9 is not the converted value of any row, so a 9 in the result always means the
    // fallback was used. Conversion takes an optional sign and an optional 0x, then digits up to
    // the first other character; text without digits gives 0, not the default. Results wrap modulo
    // 2^32: 4294967297 gives 1, and -0x10 gives 0xFFFFFFF0.
    const IntCase cases[] = {
        {"key=5", 9, 5},
        {"key=0", 9, 0},
        {"key=  42  ", 9, 42},
        {"key=+8", 9, 8},
        {"key=-1", 9, 0xFFFFFFFFu},
        {"key=-20", 9, (UINT)-20},
        {"key=007", 9, 7},
        {"key=0x1F", 9, 31},
        {"key=0XfF", 9, 255},
        {"key=-0x10", 9, (UINT)-16},
        {"key=0x", 9, 0},
        {"key=0xg", 9, 0},
        {"key=12abc", 9, 12},
        {"key=3 4", 9, 3},
        {"key=1.9", 9, 1},
        {"key=abc", 9, 0},
        {"key=-", 9, 0},
        {"key=- 5", 9, 0},
        {"key=\"42\"", 9, 42},
        {"key=4294967295", 9, 4294967295u},
        {"key=4294967296", 9, 0},
        {"key=4294967297", 9, 1},
        {"key=99999999999999999999", 9, 1661992959u},  // modulo 2^32
        {"KEY=6", 9, 6},
        // Present but empty counts as missing.
        {"key=", 9, 9},
        {"key=   ", 9, 9},
        {"key=\"\"", 9, 9},
        {nullptr, 9, 9},
        {nullptr, -1, 0xFFFFFFFFu},
        {"other=5", 2000, 2000},
    };
    for (const IntCase &c : cases) {
        SCOPED_TRACE(c.line ? c.line : "(no key)");
        // A null line still writes the section header, so those rows test a missing key inside an
        // existing section. The null check is needed because a std::string can't be built from a
        // null pointer.
        Write(std::string("[S]\n") + (c.line ? c.line : "") + "\n");
        EXPECT_EQ(GetPrivateProfileIntA("S", "key", c.nDefault, path_.c_str()), c.expected);
    }
}

// The second lookup differs in case from both names in the file and still finds 5, so the first
// falls back because the section is missing, not because of how the file is read.
TEST_F(ProfileTest, IntegerFromMissingSection) {
    Write("[T]\nkey=5\n");
    EXPECT_EQ(GetPrivateProfileIntA("S", "key", 3000, path_.c_str()), 3000u);
    EXPECT_EQ(GetPrivateProfileIntA("t", "KEY", 3000, path_.c_str()), 5u);
}

// Three rounds of one text and one integer lookup each, with the file rewritten and then removed
// in between. Every round must show the current state of the file.
TEST_F(ProfileTest, EveryCallReadsTheFileAnew) {
    Write("[S]\nkey=one\nn=1\n");
    EXPECT_EQ(Read("S", "key"), "one");
    EXPECT_EQ(GetPrivateProfileIntA("S", "n", 0, path_.c_str()), 1u);
    Write("[S]\nkey=two\nn=2\n");
    EXPECT_EQ(Read("S", "key"), "two");
    EXPECT_EQ(GetPrivateProfileIntA("S", "n", 0, path_.c_str()), 2u);
    unlink(path_.c_str());
    EXPECT_EQ(Read("S", "key"), "<absent>");
    EXPECT_EQ(GetPrivateProfileIntA("S", "n", 7, path_.c_str()), 7u);

    // Both kinds of call are logged, including those that found no file: 3 rounds of 2 calls make
    // 6. ASSERT comes first because the next lines index entry 0.
    ASSERT_EQ(host::ProfileReadCount(), 6);
    EXPECT_EQ(host::ProfileReads()[0].file, path_);
    EXPECT_EQ(host::ProfileReads()[0].section, "S");
    EXPECT_EQ(host::ProfileReadKeys(), (std::vector<std::string>{"key", "n", "key", "n", "key", "n"}));
    host::ClearProfileReads();
    EXPECT_EQ(host::ProfileReadCount(), 0);
}

// The parsed copy of a file serves until the file changes; a rewrite of the
// same size right after a read is still seen.
TEST_F(ProfileTest, ParsedCopyIsKeptUntilTheFileChanges) {
    // All contents in this test have the same length, so the file size can never give a change
    // away.
    Write("[S]\nkey=one\n");
    // Old enough that its time stamps tell every later change apart.
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    EXPECT_EQ(Read("S", "key"), "one");
    EXPECT_EQ(Read("S", "key"), "one");
    // The key "n" doesn't exist, but a lookup that falls back to its default is also served from
    // the parsed copy and must not raise the two counters below.
    EXPECT_EQ(GetPrivateProfileIntA("S", "n", 4, path_.c_str()), 4u);
    EXPECT_EQ(host::ProfileFileReads(), 1);
    EXPECT_EQ(host::ProfileFileParses(), 1);

    Write("[S]\nkey=two\n");
    EXPECT_EQ(Read("S", "key"), "two");
    // Same size again, within the time-stamp tick of the last read.
    Write("[S]\nkey=six\n");
    EXPECT_EQ(Read("S", "key"), "six");
    // One parse each for "one", "two" and "six". The total would stay lower if a rewrite had been
    // missed.
    EXPECT_EQ(host::ProfileFileParses(), 3);
    // Until the last change is old enough the bytes are read again, but
    // the same bytes are not parsed again.
    EXPECT_EQ(Read("S", "key"), "six");
    EXPECT_EQ(host::ProfileFileParses(), 3);

    // Another file put in its place, and the file taken away.
    std::string other = WriteFile("other.CFG", "[S]\nkey=ten\n");
    // The rename puts a different file of the same size under the old path, so the change must be
    // noticed although nothing was written to the previous file.
    ASSERT_EQ(rename(other.c_str(), path_.c_str()), 0);
    EXPECT_EQ(Read("S", "key"), "ten");
    // Removing the file must also end the use of its parsed copy, and the absence must not be
    // remembered either: the file created next is found again.
    unlink(path_.c_str());
    EXPECT_EQ(Read("S", "key"), "<absent>");
    Write("[S]\nkey=one\n");
    EXPECT_EQ(Read("S", "key"), "one");
}

TEST_F(ProfileTest, TwoFilesKeepTheirOwnCopies) {
    std::string other = WriteFile("other.CFG", "[S]\nkey=other\n");
    Write("[S]\nkey=mine\n");
    // The lookups alternate between the two paths for three rounds, so a copy stored without
    // regard to its path would soon return the other file's value. Read is tied to path_, hence
    // the direct call for the second file.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Read("S", "key"), "mine");
        char buffer[16];
        GetPrivateProfileStringA("S", "key", nullptr, buffer, sizeof buffer, other.c_str());
        EXPECT_STREQ(buffer, "other");
    }
}

// The log keeps its first entries in detail and counts every call.
TEST_F(ProfileTest, ReadLogIsBounded) {
    // Five calls more than the log keeps in detail, so the call count and the number of entries
    // must differ by 5.
    const int calls = (int)host::kProfileReadLogLimit + 5;
    // Only the first call uses the key "first", which shows later that the oldest entries are kept
    // and the newest dropped. The empty file name still counts as a call.
    for (int i = 0; i < calls; ++i) GetPrivateProfileIntA("S", i == 0 ? "first" : "key", 0, "");
    EXPECT_EQ(host::ProfileReadCount(), calls);
    ASSERT_EQ(host::ProfileReads().size(), host::kProfileReadLogLimit);
    EXPECT_EQ(host::ProfileReads()[0].key, "first");
    // Clearing resets the count and the entries together and makes room again: the next call must
    // appear as the only entry.
    host::ClearProfileReads();
    EXPECT_EQ(host::ProfileReadCount(), 0);
    Read("S", "again");
    EXPECT_EQ(host::ProfileReadKeys(), std::vector<std::string>{"again"});
}

TEST_F(ProfileTest, ReadLogIsClearedByResetAll) {
    Write("[S]\nkey=one\n");
    Read("S", "key");
    // Makes sure there is something to clear, so the zero after ResetAll can't come from a log
    // that was empty all along.
    ASSERT_EQ(host::ProfileReadCount(), 1);
    host::ResetAll();
    EXPECT_EQ(host::ProfileReadCount(), 0);
}

TEST_F(ProfileTest, VeryLongLinesAndManySections) {
    std::string content;
    content += "[S]\n";
    // The two-million-character line stands before the wanted key in the same section, so the
    // lookup has to get past it.
    content += "filler=" + std::string(2000000, 'f') + "\n";
    content += std::string(100000, ' ') + "key" + std::string(100000, '\t') + "=" + std::string(300, 'k') +
               "\n";
    for (int i = 0; i < 2000; ++i) content += "[Section " + std::to_string(i) + "]\nkey=" + std::to_string(i) + "\n";
    Write(content);
    // The 100000 blanks on each side of the name are trimmed, and the 300-character value is cut
    // to 255 by the 256-byte buffer in Read.
    EXPECT_EQ(Read("S", "key"), std::string(255, 'k'));
    // Section 1999 is the last of the 2000, so finding it shows that nothing at the end of the
    // file was lost.
    EXPECT_EQ(Read("Section 1999", "key"), "1999");
    EXPECT_EQ(GetPrivateProfileIntA("Section 1234", "key", 0, path_.c_str()), 1234u);
}

// Random bytes, with the characters the syntax cares about made common:
// the results always respect the buffer and its terminating zero.
TEST_F(ProfileTest, AnyBytesStayInsideTheBuffer) {
    // Holds a NUL in the middle, so its length must come from sizeof, less one for the closing
    // zero; strlen would stop at the inner NUL and lose the letters behind it.
    const char alphabet[] = "[]=;'\" \t\r\n\0Skeyab";
    // The seed is fixed and the numbers are reduced with % rather than a library distribution, so
    // each run produces the same files and a failure can be repeated.
    std::mt19937 random(12345);
    for (int round = 0; round < 500; ++round) {
        std::string content;
        size_t length = random() % 400;
        for (size_t i = 0; i < length; ++i)
            content += (random() % 2) ? alphabet[random() % (sizeof alphabet - 1)] : (char)(random() % 256);
        // Random bytes seldom form a matching header and key. Every third round gets them in
        // front, so that the value path is exercised as well as the default path.
        if (round % 3 == 0) content = "[S]\nkey=" + content;
        Write(content);
        // Size 1 has room only for the terminating zero, and 256 leaves 8 guard bytes in the
        // 264-byte array. A larger size needs a larger array.
        for (DWORD size : {1u, 2u, 7u, 256u}) {
            char buffer[264];
            memset(buffer, '#', sizeof buffer);
            DWORD count = GetPrivateProfileStringA("S", "key", nullptr, buffer, size, path_.c_str());
            // This must come first: only a count below the size makes buffer[count] a valid place
            // to look for the zero. The strlen check then rules out an earlier zero inside the
            // text.
            ASSERT_LT(count, size);
            ASSERT_EQ(buffer[count], 0);
            ASSERT_EQ(strlen(buffer), count);
            for (size_t i = size; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], '#');
        }
        // The result is not compared, since random text may convert to any number. The call only
        // has to come back from every input.
        GetPrivateProfileIntA("S", "key", 5, path_.c_str());
    }
}

}  // namespace
