/*
 * Runs the command-line program on awkward inputs and checks its output, its ending and the files
 * left behind. The table-driven test builds the same folder for each case, takes a snapshot, runs
 * one command inside the folder and compares a second snapshot with the first. Two further tests
 * send a signal at a chosen moment, one during a batch and one during a write, with the shim from
 * FaultShim.h preloaded into the child through environment variables. Those variables have to be
 * set before runCli, which copies the environment, and cleared after it.
 */
#include "FaultShim.h"
#include "HostileFiles.h"
#include "generation/NativePath.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sys/stat.h>

// Inputs a careful user or a script gone wrong might give: pipes, devices, an output that is an
// input, damaged templates, file names that are not UTF-8 or hold a line break. Each ends with
// its exact message and exit status, in bounded time, and leaves every file that was there
// byte for byte as it was.
namespace kestrelbay::hostile {
namespace {

// The byte E9 would open a three-byte sequence in UTF-8, but a dot follows it, so the name cannot
// be decoded as UTF-8. The table below expects the program to show it as é.
const QString notUtf8 = NativePath::fromNative("caf\xE9.png");
const QString lineBreak = QStringLiteral("new\nline.png");
const QString packageNotUtf8 = NativePath::fromNative("tpl\xE9.pkg");

// The folder every case starts from.
void makeInputs(const QString& root) {
    // The function returns void because the ASSERT macros need that. The names made here are the
    // ones the table's arguments use, so a change here has to be matched there.
    const QDir dir(root);
    const QByteArray picture = encoded(noisyPicture(64, 48), "png");
    writeFile(dir.filePath("pic.png"), picture);
    // The target is relative and resolves in the link's own folder, so the link works wherever the
    // temporary folder lies.
    ASSERT_TRUE(QFile::link("pic.png", dir.filePath("sym.png")));
    // A second name for the same inode: comparing paths cannot show that it is pic.png, comparing
    // the files themselves can.
    ASSERT_EQ(::link(qPrintable(dir.filePath("pic.png")), qPrintable(dir.filePath("hard.png"))), 0);
    // Nothing ever writes to this pipe, so a program that simply opened it for reading would block
    // until the timeout.
    ASSERT_EQ(::mkfifo(qPrintable(dir.filePath("fifo.png")), 0644), 0);
    writeFile(dir.filePath("x.pkg"), picture); // a picture, whatever its name says
    QByteArray tpl = bundledTemplate(BackdropOrientation::vertical);
    writeFile(dir.filePath("tpl.pkg"), tpl);
    // Copied through std::filesystem with native bytes, because the name is not UTF-8 and has to
    // reach the disk unchanged.
    std::filesystem::copy_file(NativePath::toNative(dir.filePath("tpl.pkg")),
                               NativePath::toNative(dir.filePath(packageNotUtf8)));
    // One changed byte is the whole damage; ADamagedTemplate expects the complaint at offset 0x4C,
    // not here.
    tpl[0x33] = 2; // two parts in a one-part package
    writeFile(dir.filePath("bad.pkg"), tpl);

    ASSERT_TRUE(dir.mkpath("d") && dir.mkpath("links") && dir.mkpath("names"));
    // A folder with one good picture and one pipe: APipeInAFolder expects one package saved, the
    // pipe skipped and exit status 1.
    writeFile(dir.filePath("d/a.png"), picture);
    ASSERT_EQ(::mkfifo(qPrintable(dir.filePath("d/p.png")), 0644), 0);
    // Three names for one picture. Given the folder links and l1.png once more, the program is
    // expected to save three packages, not one and not four.
    for (const char* name : {"l1.png", "l2.png", "l3.png"})
        ASSERT_TRUE(QFile::link("../pic.png", dir.filePath("links/") + name));
    // Both names go into the root, where cases name them one by one, and into names, where the
    // program has to find them by listing the folder.
    for (const QString& name : {notUtf8, lineBreak}) {
        for (const QString& folder : {QStringLiteral("."), QStringLiteral("names")}) {
            const std::string path = NativePath::toNative(dir.filePath(folder + '/' + name));
            std::filesystem::copy_file(NativePath::toNative(dir.filePath("pic.png")), path);
        }
    }
}

// Takes a std::filesystem path so that names which are not UTF-8 open by their exact bytes. A file
// that cannot be opened gives an empty array.
QByteArray bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

// A temporary folder removed by the bytes of its entries' names, which Qt's own removal would
// change for a name that is not UTF-8.
struct WorkFolder {
    // The destructor's body runs before this member is destroyed, so the folder is already gone
    // when QTemporaryDir does its own removal.
    QTemporaryDir dir;
    ~WorkFolder() {
        // The overload that takes an error code reports failure through it, which keeps a failed
        // removal from throwing out of a destructor.
        std::error_code error;
        std::filesystem::remove_all(NativePath::toNative(dir.path()), error);
    }
    QString path() const { return dir.path(); }
};

// Every entry under the folder with what it holds: a file's bytes, a link's target; a pipe as
// an empty mark.
std::map<QString, QByteArray> snapshot(const QString& root) {
    namespace fs = std::filesystem;
    // The map keeps its keys sorted, which gives the list of new entries in the test below a fixed
    // order.
    std::map<QString, QByteArray> found;
    const fs::path base = NativePath::toNative(root);
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(base)) {
        const QString name = NativePath::fromNative(fs::relative(entry.path(), base).string());
        // Links are tested first because is_regular_file follows them and would read the target's
        // bytes. A pipe is only marked, never opened, so the snapshot cannot block on it.
        if (entry.is_symlink())
            found[name] = QByteArray::fromStdString(fs::read_symlink(entry.path()).string());
        else if (entry.is_regular_file())
            found[name] = bytesOf(entry.path());
        else
            found[name] = entry.is_fifo() ? "<fifo>" : "<folder>";
    }
    return found;
}

// One command line and all it may do. The label becomes part of the test's name, so it has to be
// unique and hold only letters, digits and underscores. Paths in args are relative to the case's
// folder, and created lists folders as well as files, in sorted order.
struct HostileCase {
    const char* label;
    QStringList args;
    int exitCode;
    QString out;
    QString err;
    QStringList created{}; // the only new entries
};

// GoogleTest finds this by argument-dependent lookup and prints the label instead of a dump of the
// object's bytes.
void PrintTo(const HostileCase& c, std::ostream* out) {
    *out << c.label;
}

// The first placeholder is the output as the user typed it, the second the input it collides with.
// The initializers of cases use this string and the next, so both have to be defined above it.
const QString sameAsInput = QStringLiteral("%1 is the same file as the input %2, which is never "
                                           "replaced.");
const QString notAPackage = QStringLiteral("Error: %1 is not a valid Newton package: the file ");

// Cases where the output is an input mostly pass -f, to show that forcing does not lift that rule.
// In APackageWouldReplaceAnInput, x.pkg is really a picture whose package would also be called
// x.pkg, so it fails; pic.png still gives pic.pkg, hence one of two saved, exit status 1 and one
// new entry. ThreeLinksToOnePictureAndOneNamedTwice names four inputs, but l1.png comes twice, so
// three packages are expected.
const HostileCase cases[] = {
    // generate, one picture
    {"APipeByName",
     {"generate", "-o", "out.pkg", "fifo.png"},
     1,
     "",
     "Error: fifo.png: not a regular file\n"},
    {"ADeviceByName",
     {"generate", "-o", "out.pkg", "/dev/zero"},
     1,
     "",
     "Error: /dev/zero: not a regular file\n"},
    {"AMissingPicture",
     {"generate", "-o", "out.pkg", "missing.png"},
     1,
     "",
     "Error: missing.png: No such file or directory\n"},
    {"OutputIsThePicture",
     {"generate", "-f", "-o", "pic.png", "pic.png"},
     1,
     "",
     "Error: " + sameAsInput.arg("pic.png", "pic.png") + '\n'},
    {"OutputIsAHardLinkOfThePicture",
     {"generate", "-f", "-o", "hard.png", "pic.png"},
     1,
     "",
     "Error: " + sameAsInput.arg("hard.png", "pic.png") + '\n'},
    {"OutputIsASymbolicLinkToThePicture",
     {"generate", "-f", "-o", "sym.png", "pic.png"},
     1,
     "",
     "Error: " + sameAsInput.arg("sym.png", "pic.png") + '\n'},
    {"PreviewIsThePicture",
     {"generate", "-f", "--preview", "./pic.png", "-o", "out.pkg", "pic.png"},
     1,
     "",
     "Error: " + sameAsInput.arg("./pic.png", "pic.png") + '\n'},
    {"OutputIsTheTemplate",
     {"generate", "-f", "--template", "tpl.pkg", "-o", "tpl.pkg", "pic.png"},
     1,
     "",
     "Error: " + sameAsInput.arg("tpl.pkg", "tpl.pkg") + '\n'},
    {"ATemplateThatIsAPipe",
     {"generate", "--template", "fifo.png", "-o", "out.pkg", "pic.png"},
     1,
     "",
     "Error: fifo.png: not a regular file\n"},
    {"ADamagedTemplate",
     {"generate", "--template", "bad.pkg", "-o", "out.pkg", "pic.png"},
     1,
     "",
     "Error: Template is not a valid Newton package: the part's info lies outside the "
     "directory's data area (at offset 0x4C).\n"},
    {"TheOutputFolderIsAFile",
     {"generate", "-o", "pic.png/out.pkg", "pic.png"},
     1,
     "",
     "Error: pic.png: Not a directory\n"},
    {"ANameThatIsNotUtf8",
     {"generate", "--name-from", "file", "-o", ".", notUtf8},
     0,
     "Saved café.pkg.\n",
     "",
     {"café.pkg"}},
    {"ALineBreakInTheName",
     {"generate", "--name-from", "file", "-o", ".", lineBreak},
     0,
     "Saved new_line.pkg.\n",
     "",
     {"new_line.pkg"}},
    {"AnEscapeInTheOutputName",
     {"generate", "-o", "o\x1B[2J.pkg", "pic.png"},
     0,
     "Saved o_[2J.pkg.\n",
     "",
     {"o\x1B[2J.pkg"}},
    // generate, many pictures
    {"APipeInAFolder",
     {"generate", "--mkdir", "-o", "out", "d"},
     1,
     "Saved 1 package.\n",
     "Skipped d/p.png: not a regular file.\n",
     {"out", "out/a.pkg"}},
    {"APipeAmongPictures",
     {"generate", "--mkdir", "-o", "out", "fifo.png", "pic.png"},
     1,
     "Saved 1 of 2 packages.\n",
     "Error: fifo.png: not a regular file\n1 of 2 pictures failed.\n",
     {"out", "out/pic.pkg"}},
    {"ThreeLinksToOnePictureAndOneNamedTwice",
     {"generate", "--mkdir", "-o", "out", "links", "./links/l1.png"},
     0,
     "Saved 3 packages.\n",
     "",
     {"out", "out/l1.pkg", "out/l2.pkg", "out/l3.pkg"}},
    {"NamesAsTheSystemGivesThem",
     {"generate", "--mkdir", "-o", "out", "names"},
     0,
     "Saved 2 packages.\n",
     "",
     {"out", "out/café.pkg", "out/new_line.pkg"}},
    {"APackageWouldReplaceAnInput",
     {"generate", "-f", "-o", ".", "x.pkg", "pic.png"},
     1,
     "Saved 1 of 2 packages.\n",
     "x.pkg: Error: " + sameAsInput.arg("x.pkg", "x.pkg") + "\n1 of 2 pictures failed.\n",
     {"pic.pkg"}},
    // check and send refuse a pipe or a device before they read it
    {"CheckAPipe",
     {"check", "fifo.png"},
     1,
     "fifo.png: cannot be read: is not a regular file\n",
     ""},
    {"CheckExtractsOverThePackage",
     {"check", "--extract-picture", "tpl.pkg", "-f", "tpl.pkg"},
     1,
     "tpl.pkg: ok\n",
     "Error: " + sameAsInput.arg("tpl.pkg", "tpl.pkg") + '\n'},
    {"SendAPipe",
     {"send", "--listen", "127.0.0.1:39999", "--timeout", "1", "fifo.png"},
     1,
     "",
     "Error: fifo.png cannot be read: is not a regular file.\n"},
    {"SendAPicture",
     {"send", "--listen", "127.0.0.1:39999", "--timeout", "1", "pic.png"},
     1,
     "",
     notAPackage.arg("pic.png") +
         "does not begin with \"package0\" or \"package1\" (at offset 0x0).\n"},
    {"CheckANameThatIsNotUtf8", {"check", packageNotUtf8}, 0, "tplé.pkg: ok\n", ""},
    {"SendANameThatIsNotUtf8",
     {"send", "--listen", "127.0.0.1:39999", "--timeout", "1", notUtf8},
     1,
     "",
     notAPackage.arg("café.png") +
         "does not begin with \"package0\" or \"package1\" (at offset 0x0).\n"},
    {"SendADevice",
     {"send", "--listen", "127.0.0.1:39999", "--timeout", "1", "/dev/zero"},
     1,
     "",
     "Error: /dev/zero cannot be read: is not a regular file.\n"},
};

class HostileInput : public ::testing::TestWithParam<HostileCase> {};

// Both streams are compared whole, so an extra warning or a changed line break fails the case.
TEST_P(HostileInput, EndsWithItsMessageAndLeavesEveryFileAsItWas) {
    const HostileCase& c = GetParam();
    WorkFolder work;
    ASSERT_TRUE(work.dir.isValid());
    makeInputs(work.path());
    const std::map<QString, QByteArray> before = snapshot(work.path());

    Limits limits;
    // Turns a command that hangs on a pipe or reads a device without end into a failure of this
    // case.
    limits.timeout = std::chrono::seconds(30);
    const ChildRun run = runCli(c.args, work.path(), limits);

    ASSERT_FALSE(run.timedOut) << qPrintable(run.summary());
    EXPECT_TRUE(run.exitedWith(c.exitCode)) << qPrintable(run.summary());
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, c.err);
    std::map<QString, QByteArray> after = snapshot(work.path());
    QStringList created;
    // Moves each entry that before lacks from after into created. What stays in after must then
    // equal before, which catches both changed contents and missing files. erase returns the next
    // position, so only the kept entries need the increment.
    for (auto entry = after.begin(); entry != after.end();) {
        if (before.count(entry->first) != 0) {
            ++entry;
            continue;
        }
        // The name is copied first, since erase destroys the key.
        created.append(entry->first);
        entry = after.erase(entry);
    }
    EXPECT_EQ(created, c.created);
    EXPECT_TRUE(after == before) << "an input changed";
    // New folders such as out are passed over; each new package must also pass the program's own
    // check.
    for (const QString& name : c.created) {
        if (!name.endsWith(QStringLiteral(".pkg")))
            continue;
        // The full path is needed because packageCheck runs in the test's current folder, not in
        // the case's.
        EXPECT_EQ(packageCheck(QDir(work.path()).filePath(name)).exitCode, 0) << qPrintable(name);
    }
}

// Names each test after its label, where the default would be an index that shifts when a case is
// inserted.
INSTANTIATE_TEST_SUITE_P(Cases, HostileInput, ::testing::ValuesIn(cases),
                         [](const auto& info) { return std::string(info.param.label); });

// The first SIGTERM ends a batch within a second, with the summary of what was saved, even while
// a picture in hand reads so slowly that finishing it would take many seconds.
TEST(HostileBatch, StopsWithinASecondOfTheSignalWithAPictureInHand) {
    QTemporaryDir work;
    ASSERT_TRUE(work.isValid());
    const QDir dir(work.path());
    writeFile(dir.filePath("fast.png"), encoded(noisyPicture(64, 48), "png"));
    // Each read of it waits a second, and reading it takes dozens.
    writeFile(dir.filePath("slow.png"), encoded(noisyPicture(400, 300), "png"));

    ::setenv("LD_PRELOAD", KB_FAULT_SHIM_PATH, 1);
    ::setenv(faultshim::variable, faultshim::slowReads("slow.png", 1000).c_str(), 1);
    Limits limits;
    limits.timeout = std::chrono::seconds(60);
    // With -v the line about fast.pkg is the first output, so the signal goes out when one picture
    // is done and the other worker still has slow.png in hand.
    limits.signalOnFirstLine = SIGTERM;
    const ChildRun run =
        runCli({"generate", "-v", "-j", "2", "--mkdir", "-o", "out", "fast.png", "slow.png"},
               work.path(), limits);
    ::unsetenv(faultshim::variable);
    ::unsetenv("LD_PRELOAD");

    ASSERT_FALSE(run.timedOut) << qPrintable(run.summary());
    // exitedWith also demands that no signal ended the process: the program has to catch SIGTERM
    // and exit by itself with 128 + 15 = 143.
    EXPECT_TRUE(run.exitedWith(128 + SIGTERM)) << qPrintable(run.summary());
    EXPECT_EQ(run.out, "Saved fast.pkg.\nSaved 1 of 2 packages.\n");
    EXPECT_EQ(run.err, "Stopped: 1 of 2 pictures were not converted.\n");
    // A second and the time a loaded machine takes to start and end a process; the slow
    // picture alone would take far longer.
    EXPECT_GE(run.secondsAfterSignal, 0);
    // A signal that was never sent leaves -1, which would pass this bound alone; the check for at
    // least 0 rules that out.
    EXPECT_LT(run.secondsAfterSignal, 8) << qPrintable(run.summary());
    EXPECT_EQ(entries(dir.filePath("out")), QStringList{"fast.pkg"}); // no temporary file
}

// A Ctrl-C while a file is being written ends the program once it is in place, whole, and
// leaves no temporary file.
TEST(HostileSignal, DuringAWriteLeavesTheWholeFileAndNoTemporaryFile) {
    struct WriteCase {
        QStringList args;
        QString written;
    };
    // One case for each command that writes a file: a package from generate and a picture from
    // check.
    const WriteCase cases[] = {
        {{"generate", "-o", "out.pkg", "pic.png"}, "out.pkg"},
        {{"check", "--extract-picture", "shown.png", "tpl.pkg"}, "shown.png"},
    };
    for (const WriteCase& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        // A new folder for each case, so that the file written by one cannot satisfy the next.
        QTemporaryDir work;
        ASSERT_TRUE(work.isValid());
        const QDir dir(work.path());
        writeFile(dir.filePath("pic.png"), encoded(noisyPicture(64, 48), "png"));
        writeFile(dir.filePath("tpl.pkg"), bundledTemplate(BackdropOrientation::vertical));

        ::setenv("LD_PRELOAD", KB_FAULT_SHIM_PATH, 1);
        // The start of the temporary file's name, for example .out.pkg. with a dot at both ends,
        // which tells it apart from the finished out.pkg.
        const std::string temporary = '.' + c.written.toStdString() + '.';
        ::setenv(faultshim::variable, faultshim::signalOnWrite(temporary, SIGINT).c_str(), 1);
        const ChildRun run = runCli(c.args, work.path());
        ::unsetenv(faultshim::variable);
        ::unsetenv("LD_PRELOAD");

        // Unlike the batch above, the process must die of the signal itself, so a plain exit with
        // 130 would fail here.
        EXPECT_EQ(run.signal, SIGINT) << qPrintable(run.summary());
        QStringList expected{"pic.png", "tpl.pkg", c.written};
        // entries lists by name, so the expected names are sorted too: out.pkg, pic.png, tpl.pkg.
        // It also lists hidden files, so a temporary file left behind would show up.
        expected.sort();
        EXPECT_EQ(entries(dir.path()), expected);
        const QByteArray bytes = readFile(dir.filePath(c.written));
        // Being there is not enough: the picture has to decode and the package has to pass the
        // check, which a file cut short should not.
        EXPECT_TRUE(c.written.endsWith(".png")
                        ? !QImage::fromData(bytes).isNull()
                        : packageCheck(dir.filePath(c.written)).exitCode == 0);
    }
}

} // namespace
} // namespace kestrelbay::hostile
