// The writer's commit rules in process (appends that land whole or not at
// all, together or not at all) and the escaping of messages.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>

#include "buffered_writer.h"
#include "errors.h"
#include "store_fixture.h"

using truss_test::fileExists;
using truss_test::readFile;
using truss_test::writeFile;

namespace {

// The tests use bare relative names such as a.txt and scan ".", so they depend on a working
// directory of their own: a leftover file from another test would change what they see.
class WriterTest : public td_test::InTempDir {};

// True if the current folder holds a name that starts with a dot and contains ".tmp.", such as
// .a.txt.tmp.123.AbC9eF. Subfolders are not searched.
bool anyTemporary() {
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind(".", 0) == 0 &&
            e.path().filename().string().find(".tmp.") != std::string::npos)
            return true;
    return false;
}

// Lowers the hard limit along with the soft one, so an ordinary process cannot raise it again.
// Call it only in a process that is about to end, such as the child of EXPECT_EXIT.
void limitFileSize(long long bytes) {
    // By default SIGXFSZ kills the process. Ignored, it lets the write past the limit fail with
    // EFBIG, the "File too large" of the expected message.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit lim{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
    setrlimit(RLIMIT_FSIZE, &lim);
}

// Two appends committed together, the second past a 100-byte size limit.
void appendTwoPastLimit() {
    limitFileSize(100);
    OutputFile a;
    OutputFile b;
    a.open_append("a.txt");
    a.put("small\n");
    b.open_append("b.txt");
    b.put(std::string(500, 'y'));
    // The few bytes for a.txt fit under the limit and the 500 for b.txt do not, so only b can
    // fail; a.txt must stay unchanged all the same.
    OutputFile::close_together({&a, &b});
}

// Two appends under way when the program stops on bad input.
void stopWhileAppending() {
    OutputFile a;
    OutputFile c;
    a.open_append("a.txt");
    a.put("half");
    c.open_append("c.txt");
    c.put("half");
    // Both writers are still open here, and ending the process does not run the destructors of
    // locals, so the clean-up cannot rest on them.
    fatal(1, "stop");
}

// Returns 0 if stat fails. A file replaced by renaming another over it gets a different number, so
// an equal number before and after shows that the file itself was left in place.
ino_t inode(const char* path) {
    struct stat st;
    return stat(path, &st) == 0 ? st.st_ino : 0;
}

}  // namespace

TEST_F(WriterTest, AppendsCommitOnCloseOnly) {
    writeFile("a.txt", "old\n");
    {
        OutputFile out;
        out.open_append("a.txt");
        out.put("new\n");
        EXPECT_EQ(readFile("a.txt"), "old\n");  // not before close
        out.close();
    }
    EXPECT_EQ(readFile("a.txt"), "old\nnew\n");
    {
        OutputFile out;
        out.open_append("a.txt");
        out.put("dropped\n");
        out.discard();
    }
    {
        OutputFile out;  // never closed: dropped as well
        out.open_append("a.txt");
        out.put("dropped\n");
    }
    EXPECT_EQ(readFile("a.txt"), "old\nnew\n");
    EXPECT_FALSE(anyTemporary());

    // An empty append creates a missing file and leaves an existing one alone.
    const ino_t before = inode("a.txt");
    OutputFile empty;
    empty.open_append("a.txt");
    empty.close();
    EXPECT_EQ(inode("a.txt"), before);
    empty.open_append("b.txt");
    empty.close();
    EXPECT_TRUE(fileExists("b.txt"));
    EXPECT_EQ(readFile("b.txt"), "");
}

TEST_F(WriterTest, LargeAppendCrossesBlocks) {
    // The odd length makes the appended text start off any even block boundary.
    std::string old(3000001, 'o');
    writeFile("a.txt", old);
    std::string text;
    OutputFile out;
    out.open_append("a.txt");
    // The values run from -7 to 399992, which covers the sign, zero and lengths of one to six
    // digits.
    for (int i = 0; i < 400000; ++i) {
        out.put_int(i - 7);
        out.put(' ');
        text += std::to_string(i - 7) + " ";
    }
    out.put(std::string(3 << 20, 'x'));  // more than one block in one piece
    text += std::string(3 << 20, 'x');
    out.close();
    EXPECT_EQ(readFile("a.txt"), old + text);
}

TEST_F(WriterTest, FailureOfOneOfSeveralLeavesAll) {
    writeFile("a.txt", "A\n");
    writeFile("b.txt", "B\n");
    // The statement runs in a child process, so the size limit and the exit stay there, and the
    // parent then inspects the files the child left.
    EXPECT_EXIT(appendTwoPastLimit(),
        testing::ExitedWithCode(1), "cannot write output file b.txt: File too large");
    EXPECT_EQ(readFile("a.txt"), "A\n");
    EXPECT_EQ(readFile("b.txt"), "B\n");
    EXPECT_FALSE(anyTemporary());
}

TEST_F(WriterTest, StopOnBadInputDropsOpenAppends) {
    writeFile("a.txt", "A\n");
    EXPECT_EXIT(stopWhileAppending(),
        testing::ExitedWithCode(1), "trussdecomp: stop");
    EXPECT_EQ(readFile("a.txt"), "A\n");
    EXPECT_FALSE(fileExists("c.txt"));
    EXPECT_FALSE(anyTemporary());
}

TEST_F(WriterTest, StaleTemporariesSweptInTheTargetFolderOnly) {
    // The second name belongs to another target than a.txt, yet opening a.txt must remove it too.
    const char* stale[] = {".a.txt.tmp.123.AbC9eF", ".other.csv.tmp.7.zzzzzz"};
    // Each name breaks the pattern in one place: no leading dot, five final characters instead of
    // six, a letter in the number, no target name.
    const char* kept[] = {"a.txt.tmp.123.AbC9eF", ".a.txt.tmp.123.short", ".a.txt.tmp.x1.AbC9eF", ".tmp.1.AbC9eF"};
    for (const char* f : stale) writeFile(f, "left\n");
    for (const char* f : kept) writeFile(f, "mine\n");
    std::filesystem::create_directory("sub");
    writeFile("sub/.a.txt.tmp.123.AbC9eF", "elsewhere\n");
    OutputFile out;
    out.open_append("a.txt");
    out.put("x\n");
    out.close();
    for (const char* f : stale) EXPECT_FALSE(fileExists(f)) << f;
    for (const char* f : kept) EXPECT_TRUE(fileExists(f)) << f;
    EXPECT_TRUE(fileExists("sub/.a.txt.tmp.123.AbC9eF"));
}

TEST(Printable, EscapesWhatATerminalWouldActOn) {
    struct Row {
        std::string in, out;
    };
    // Some literals are split, as in "\x01" "b", because a hex escape swallows every hex digit
    // that follows. In a refused sequence each byte is escaped by itself: c2 9b becomes \xc2\x9b.
    const Row rows[] = {
        {"plain 123 -x", "plain 123 -x"},
        {"a\x01" "b", "a\\x01b"},
        {"\x1b[2J", "\\x1b[2J"},
        {std::string("n\0l", 3), "n\\x00l"},
        {"\x7f", "\\x7f"},
        {"\t\n", "\\x09\\x0a"},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9"},        // UTF-8 text stays
        {"\xe2\x82\xac \xf0\x9f\x98\x80", "\xe2\x82\xac \xf0\x9f\x98\x80"},
        {"\xc2\x9b" "1m", "\\xc2\\x9b1m"},                 // C1 control (CSI)
        {"\xc2\xa0", "\xc2\xa0"},                          // first character after C1
        {"\x9b", "\\x9b"},                                 // stray byte
        {"\xc0\xaf", "\\xc0\\xaf"},                        // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},               // surrogate
        {"\xe2\x82", "\\xe2\\x82"},                        // cut short
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},      // beyond U+10FFFF
    };
    for (const Row& r : rows) EXPECT_EQ(printable(r.in), r.out) << r.out;
}
