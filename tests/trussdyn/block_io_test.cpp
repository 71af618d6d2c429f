// Byte layouts of the serialised vector and 2-D vector, the block reader's
// refusals, file opening, the random helpers, the text reader's tokens and
// the buffered writer, its failures cut back.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "error_expect.h"
#include "graph/Blocks2D.h"
#include "io/BlockIO.h"
#include "io/BufferedWriter.h"
#include "io/Sample.h"
#include "io/TextReader.h"
#include "process.h"

using kelo::_WeightEdge;
using kelo::FileHandler;
namespace IO = kelo::IO;

namespace {
// The folder is made on the first call and shared by all later ones in the process, so two tests
// that pass the same name would work on the same file.
std::string tmpFile(const std::string& name) {
    static const std::string dir = truss_test::makeTempDir();
    return dir + "/" + name;
}

// Copies the words as they lie in memory, four bytes each in the byte order of the machine.
std::string bytesOf(const std::vector<std::uint32_t>& words) {
    return std::string(reinterpret_cast<const char*>(words.data()), words.size() * 4);
}

// The order of the records counts: the same records in another order are not equal.
bool sameRecords(const std::vector<_WeightEdge>& a, const std::vector<_WeightEdge>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].u != b[i].u || a[i].v != b[i].v || a[i].weight != b[i].weight) return false;
    return true;
}
}  // namespace

TEST(BlockIO, SerialisedVectorLayoutAndRoundTrip) {
    const std::string p = tmpFile("vec.bin");
    const std::vector<_WeightEdge> recs{{0, 1, 3}, {4, 2, -1}, {7, 0xFFFFFFFFu, 9}};
    {
        // The inner scope ends the writing handle before the file is read back.
        FileHandler fh;
        fh.open(p.c_str(), "wb");
        EXPECT_EQ(IO::WriteBlockN(fh, recs.data(), 12, 0), 0u);  // writes nothing
        IO::writeVector(fh, recs);
    }
    const std::string bytes = truss_test::readFile(p);
    // 4 bytes of count and 3 records of 12 bytes make 40, so the zero-count block above added
    // nothing.
    ASSERT_EQ(bytes.size(), 40u);
    // The weight -1 appears as 0xFFFFFFFF, the same four bytes as the node number in the third
    // record.
    EXPECT_EQ(bytes, bytesOf({3, 0, 1, 3, 4, 2, 0xFFFFFFFFu, 7, 0xFFFFFFFFu, 9}));

    // Four records, one more than the file holds, so a read that failed to shrink the vector would
    // show.
    std::vector<_WeightEdge> back{{9, 9, 9}, {8, 8, 8}, {7, 7, 7}, {6, 6, 6}};
    FileHandler fh;
    fh.open(p.c_str(), "rb");
    IO::readVector(fh, back, p.c_str());
    EXPECT_TRUE(sameRecords(back, recs));
    // At the end of the file the count reads as 0: the vector stays.
    IO::readVector(fh, back, p.c_str());
    EXPECT_TRUE(sameRecords(back, recs));
}

TEST(BlockIO, ZeroCountLeavesVectorAndTwoReplaceIt) {
    const std::string p = tmpFile("zero.bin");
    // A count of 0, then a count of 2 with the records (1, 2, 3) and (4, 5, 6), read by two calls
    // on one handle.
    truss_test::writeFile(p, bytesOf({0, 2, 1, 2, 3, 4, 5, 6}));
    std::vector<_WeightEdge> v{{9, 9, 9}, {8, 8, 8}, {7, 7, 7}};
    FileHandler fh;
    fh.open(p.c_str(), "rb");
    IO::readVector(fh, v, p.c_str());
    EXPECT_EQ(v.size(), 3u);
    IO::readVector(fh, v, p.c_str());
    EXPECT_TRUE(sameRecords(v, {{1, 2, 3}, {4, 5, 6}}));
}

TEST(BlockIO, TwoDimensionalLayouts) {
    const std::string p = tmpFile("twod.bin");
    // One empty row, 24 bytes: no records, two row starts of 0.
    truss_test::writeFile(p, bytesOf({0, 2, 0, 0, 0, 0}));
    {
        FileHandler fh;
        fh.open(p.c_str(), "rb");
        kelo::vector2d<_WeightEdge> r;
        ASSERT_TRUE(IO::read2D(fh, r, p.c_str()));
        EXPECT_TRUE(r.data.empty());
        // Row starts number one more than the rows: two starts of 0 bound a single empty row.
        EXPECT_EQ(r.offsets, (std::vector<unsigned long>{0, 0}));
    }

    kelo::vector2d<_WeightEdge> one;
    one.data = {{0, 1, 3}, {1, 0, 3}};
    one.offsets = {0, 2};
    // In words: 2 records, (0, 1, 3) and (1, 0, 3), then 2 row starts, 0 and 2, each 8 bytes wide
    // and so written as a low and a high word. That is 4 + 24 + 4 + 16 = 48 bytes.
    const std::string single = bytesOf({2, 0, 1, 3, 1, 0, 3, 2, 0, 0, 2, 0});
    ASSERT_EQ(single.size(), 48u);
    // The last piece has no records and a single row start of 0, which means no rows at all.
    truss_test::writeFile(p, single + single + bytesOf({0, 1, 0, 0}));

    FileHandler fh;
    fh.open(p.c_str(), "rb");
    // The same object takes every read below, so the third one must also clear the records left by
    // the second.
    kelo::vector2d<_WeightEdge> r;
    ASSERT_TRUE(IO::read2D(fh, r, p.c_str()));
    EXPECT_TRUE(sameRecords(r.data, one.data));
    EXPECT_EQ(r.offsets, (std::vector<unsigned long>{0, 2}));
    ASSERT_TRUE(IO::read2D(fh, r, p.c_str()));
    EXPECT_TRUE(sameRecords(r.data, one.data));
    ASSERT_TRUE(IO::read2D(fh, r, p.c_str()));
    EXPECT_TRUE(r.data.empty());
    EXPECT_EQ(r.offsets, std::vector<unsigned long>{0});
    EXPECT_FALSE(IO::read2D(fh, r, p.c_str()));  // end of file: no rows
    EXPECT_EQ(r.offsets, std::vector<unsigned long>{0});
}

TEST(BlockIO, DamagedFilesAreRefused) {
    struct Case {
        const char* name;
        std::string bytes;
        bool twoD;
        const char* message;
    };
    // The messages are regular expressions, hence the escaped brackets. In cut.bin 2 records of 12
    // bytes announce 24 and four words, 16 bytes, follow. In down.bin the three row starts are 0,
    // 1, 0, so the fall is at row 2. The huge counts give 2147483647 * 12 = 25769803764 bytes of
    // records and 2147483647 * 8 = 17179869176 bytes of row starts.
    const std::vector<Case> cases{
        {"neg.bin", bytesOf({0xFFFFFFFEu}), false, "neg.bin: negative count -2"},
        {"cut.bin", bytesOf({2, 1, 2, 3, 4}), false, "cut.bin: file ends inside a block \\(24 bytes announced, 16"},
        {"cutcount.bin", std::string("\x01\x00", 2), false, "cutcount.bin: file ends inside a count"},
        {"start.bin", bytesOf({0, 2, 1, 0, 1, 0}), true, "start.bin: row starts do not begin at 0"},
        {"down.bin", bytesOf({1, 0, 1, 3, 3, 0, 0, 1, 0, 0, 0}), true, "down.bin: row starts decrease at row 2"},
        {"end.bin", bytesOf({1, 0, 1, 3, 2, 0, 0, 0, 0}), true, "end.bin: row starts end at 0, not at the record count 1"},
        {"cut2d.bin", bytesOf({0, 2, 0, 0, 0}), true, "cut2d.bin: file ends inside a block"},
        // Counts no file of this size can hold: refused before anything is allocated.
        {"huge.bin", bytesOf({0x7FFFFFFFu, 1, 2}), false,
         "huge.bin: file ends inside a block \\(25769803764 bytes announced, 8 present\\)"},
        {"huge2d.bin", bytesOf({0x7FFFFFFFu, 1, 2}), true,
         "huge2d.bin: file ends inside a block \\(25769803764 bytes announced, 8 present\\)"},
        {"hugerows.bin", bytesOf({0, 0x7FFFFFFFu, 0, 0}), true,
         "hugerows.bin: file ends inside a block \\(17179869176 bytes announced, 8 present\\)"},
    };
    for (const auto& c : cases) {
        const std::string p = tmpFile(c.name);
        truss_test::writeFile(p, c.bytes);
        // Opens the file afresh for each case and reads it with the reader that the case names;
        // the error has to leave this lambda to be seen.
        auto readIt = [&] {
            FileHandler fh;
            fh.open(p.c_str(), "rb");
            if (c.twoD) {
                kelo::vector2d<_WeightEdge> v;
                IO::read2D(fh, v, p.c_str());
            } else {
                std::vector<_WeightEdge> v;
                IO::readVector(fh, v, p.c_str());
            }
        };
        EXPECT_TRUE(truss_test::throwsError(readIt, 1, c.message)) << c.name;
    }
}

TEST(FileHandlerOpen, FailureReportsPathAndStops) {
    EXPECT_TRUE(truss_test::throwsError(
        [] {
            FileHandler fh;
            fh.open("/nonexistent-dir/x.bin", "rb");
        },
        1, "^Cannot Open File: /nonexistent-dir/x.bin\n$"));
    // The same bad path through tryOpen is reported by the return value, without an error thrown.
    FileHandler fh;
    EXPECT_FALSE(fh.tryOpen("/nonexistent-dir/x.bin", "rb"));
}

TEST(SampleRandom, CombinesDrawsInOrder) {
    // Seeding again with the same number repeats the sequence, so the raw draws taken first can be
    // compared with what the helpers make of them.
    std::srand(12345);
    // Elements of a braced list are evaluated from left to right, so r[0] is certain to be the
    // first draw.
    const std::uint32_t r[4] = {static_cast<std::uint32_t>(std::rand()), static_cast<std::uint32_t>(std::rand()),
                                static_cast<std::uint32_t>(std::rand()), static_cast<std::uint32_t>(std::rand())};
    std::srand(12345);
    // The shift is done in 32 bits, so only the two lowest bits of the first draw survive it.
    EXPECT_EQ(kelo::Sample::rand30(), (r[0] << 30) | r[1]);
    std::srand(12345);
    // Each half is computed in 32 bits and widened afterwards. Widening before the inner shift
    // would keep high bits that the expected value lacks.
    const std::uint64_t hi = (r[0] << 30) | r[1], lo = (r[2] << 30) | r[3];
    EXPECT_EQ(kelo::Sample::rand60(), (hi << 30) | lo);
    EXPECT_EQ((std::uint32_t{1} << 30) | 2u, 1073741826u);  // the "1 then 2" example, in 32 bits
}

TEST(TextReaderTokens, IntegersLinesAndBadTokens) {
    // Once near the end of the data and once with a long tail, so that every
    // case is met both at the end of the file and well inside the block.
    for (const std::string& tail : {std::string(), std::string(80, ' ') + "5"}) {
        const std::string p = tmpFile("tokens.txt");
        // The text has a carriage return before a newline, an empty third line and a vertical tab
        // as white space. The numbers touch both ends of the int range, then go one past the top
        // and far past it. The two lone signs come last, so without a tail the "+" is the final
        // byte of the file.
        truss_test::writeFile(p, "  12\t-3\r\n+7\n\n\v2147483647 -2147483648 2147483648 12345678901 9x 1.5 - +" + tail);
        kelo::util::TextReader in;
        ASSERT_TRUE(in.open(p.c_str()));
        int v = 0;
        using S = kelo::util::TextReader::Status;
        EXPECT_EQ(in.nextInt(v), S::Ok);
        EXPECT_EQ(v, 12);
        EXPECT_EQ(in.nextInt(v), S::Ok);
        EXPECT_EQ(v, -3);
        EXPECT_EQ(in.nextInt(v), S::Ok);
        EXPECT_EQ(v, 7);
        // The line is that of the token just read: the newline after +7 is not counted yet.
        EXPECT_EQ(in.line(), 2u);
        EXPECT_EQ(in.nextInt(v), S::Ok);
        EXPECT_EQ(v, 2147483647);
        EXPECT_EQ(in.line(), 4u);
        EXPECT_EQ(in.nextInt(v), S::Ok);
        // Written as a subtraction because 2147483648 does not fit an int, so -2147483648 would
        // have a wider type.
        EXPECT_EQ(v, -2147483647 - 1);
        EXPECT_EQ(in.nextInt(v), S::OutOfRange);
        // A refused token is still consumed: this call meets 12345678901, not 2147483648 again.
        EXPECT_EQ(in.nextInt(v), S::OutOfRange);
        EXPECT_EQ(in.nextInt(v), S::NotInteger);
        EXPECT_EQ(in.badToken(), "9x");
        EXPECT_EQ(in.nextInt(v), S::NotInteger);
        EXPECT_EQ(in.badToken(), "1.5");
        EXPECT_EQ(in.nextInt(v), S::NotInteger);
        EXPECT_EQ(in.nextInt(v), S::NotInteger);
        // The tail's 5 shows that reading goes on normally after a run of bad tokens.
        if (!tail.empty()) {
            EXPECT_EQ(in.nextInt(v), S::Ok);
            EXPECT_EQ(v, 5);
        }
        EXPECT_EQ(in.nextInt(v), S::End);
        EXPECT_EQ(in.line(), 4u);
    }
    kelo::util::TextReader in;
    EXPECT_FALSE(in.open("/nonexistent-dir/t.txt"));
}

TEST(TextReaderTokens, TokensAcrossBlockBoundaries) {
    // Far more than one 4 MiB block, so numbers straddle refills.
    const std::string p = tmpFile("big.txt");
    std::string s;
    long long expect = 0;
    // The LL matters: 699999 * 7919 is about 5.5 billion, beyond an int. The remainders differ in
    // length, so the tokens do not line up with the blocks.
    for (int i = 0; i < 700000; ++i) {
        s += std::to_string(i * 7919LL % 1000003) + (i % 3 ? " " : "\n");
        expect += i * 7919LL % 1000003;
    }
    truss_test::writeFile(p, s);
    kelo::util::TextReader in;
    ASSERT_TRUE(in.open(p.c_str()));
    long long sum = 0, v;
    int count = 0;
    while (in.next(v) == kelo::util::TextReader::Ok) sum += v, ++count;
    // A number split in two at a refill would raise the count; lost or altered digits would show
    // in the sum.
    EXPECT_EQ(count, 700000);
    EXPECT_EQ(sum, expect);
}

TEST(BufferedWriterOut, NumbersAndFailedOpen) {
    const std::string p = tmpFile("w.txt");
    {
        kelo::util::BufferedWriter w;
        w.open(p.c_str());
        w.putInt(-2147483648LL);
        w.put(' ');
        // The largest 64-bit unsigned value, which a signed conversion would print as -1.
        w.putUInt(18446744073709551615ULL);
        w.put(" x\n");
        for (int i = 0; i < 300000; ++i) w.putInt(i % 10);
        w.close();
    }
    const std::string got = truss_test::readFile(p);
    EXPECT_EQ(got.substr(0, 33), "-2147483648 18446744073709551615 ");
    // 11 characters for the first number, 1 space, 20 for the second and 3 for " x\n" make 35,
    // followed by 300000 single digits.
    EXPECT_EQ(got.size(), 35u + 300000u);
    EXPECT_TRUE(truss_test::throwsError(
        [] {
            kelo::util::BufferedWriter w;
            w.open("/nonexistent-dir/out.txt");
        },
        1, "Cannot Open File: /nonexistent-dir/out.txt"));
    EXPECT_FALSE(truss_test::fileExists("/nonexistent-dir/out.txt"));
}

// A write that fails part way (the file size limit, as a full disk would) and
// a writer given up before close() both leave the files as they were: an
// append is cut back, a file the writer would create is not there, a file it
// would replace keeps its old content; no temporary is left beside them.
TEST(BufferedWriterOut, FailedOrAbandonedWritesAreCutBack) {
    const std::string appended = tmpFile("append.csv"), created = tmpFile("created.txt"),
                      replaced = tmpFile("replaced.txt");
    const std::string folder = appended.substr(0, appended.rfind('/'));
    // Counts the entries of the shared folder with ".tmp." in their name. If the folder cannot be
    // opened the result is 0 as well.
    auto temporaries = [&] {
        int count = 0;
        if (DIR* d = opendir(folder.c_str())) {
            while (dirent* e = readdir(d)) count += std::strstr(e->d_name, ".tmp.") != nullptr;
            closedir(d);
        }
        return count;
    };
    // Includes the close, so with the limit in force the failure may come from a put or from
    // close; the callers accept either.
    auto fill = [](kelo::util::BufferedWriter& w) {
        for (int i = 0; i < 400000; ++i) w.put("0123456789\n");  // 4.4 MB, several drains
        w.close();
    };
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Only the soft limit is lowered. The hard one stays, so the process may return to the old
    // value afterwards.
    small.rlim_cur = 64 * 1024;
    // Round 0 makes the writes fail on the size limit; round 1 abandons the writer by throwing
    // before close.
    for (int round = 0; round < 2; ++round) {
        truss_test::writeFile(appended, "kept\n");
        truss_test::writeFile(replaced, "old\n");
        // Each round needs this file absent. The result is ignored because there may be nothing to
        // remove.
        unlink(created.c_str());
        const bool limited = round == 0;
        // The writer is local to the lambda, so it is already destroyed when the error reaches
        // throwsError and the files are checked.
        auto write = [&](const std::string& path, const char* mode) {
            kelo::util::BufferedWriter w;
            w.open(path.c_str(), mode);
            w.put("partial\n");
            if (limited) fill(w);
            else throw kelo::Error("given up", 3);  // unwinding destroys the open writer
        };
        if (limited) {
            ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        // A failed write must name its path and carry status 1; the thrown error must arrive with
        // its own text and status 3, unchanged by the writer's clean-up.
        const std::string why = limited ? "^Cannot Write File: " : "^given up\n$";
        const int status = limited ? 1 : 3;
        EXPECT_TRUE(truss_test::throwsError([&] { write(appended, "ab"); }, status, why + (limited ? appended : "")));
        EXPECT_TRUE(truss_test::throwsError([&] { write(created, "w"); }, status, why + (limited ? created : "")));
        EXPECT_TRUE(truss_test::throwsError([&] { write(replaced, "w"); }, status, why + (limited ? replaced : "")));
        // The limit holds for the whole test process, so it has to be lifted before the next round
        // and the full-size writes below.
        setrlimit(RLIMIT_FSIZE, &old);
        EXPECT_EQ(truss_test::readFile(appended), "kept\n") << "round " << round;
        EXPECT_FALSE(truss_test::fileExists(created)) << "round " << round;
        EXPECT_EQ(truss_test::readFile(replaced), "old\n") << "round " << round;
        EXPECT_EQ(temporaries(), 0) << "round " << round;
    }
    // Without a limit the same writes go through whole.
    kelo::util::BufferedWriter w;
    w.open(appended.c_str(), "ab");
    w.put("partial\n");
    fill(w);
    // 5 bytes of "kept\n", 8 of "partial\n" and 400000 lines of 11 bytes.
    EXPECT_EQ(truss_test::readFile(appended).size(), 5u + 8u + 4400000u);
    // A replacement keeps the mode of the file it replaces.
    ASSERT_EQ(chmod(replaced.c_str(), 0640), 0);
    // The same writer is opened again, which works because fill has closed it.
    w.open(replaced.c_str(), "w");
    w.put("new\n");
    w.close();
    EXPECT_EQ(truss_test::readFile(replaced), "new\n");
    struct stat st;
    ASSERT_EQ(stat(replaced.c_str(), &st), 0);
    // The mask drops the file type bits and keeps the permissions.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(temporaries(), 0);
}
