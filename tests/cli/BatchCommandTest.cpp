#include "CliRunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageWriter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <unistd.h>

namespace kestrelbay::clitest {
namespace {

using fixtures::TemplateParts;

QStringList lines(const QString& text) {
    return text.split('\n', Qt::SkipEmptyParts);
}

QStringList sorted(QStringList list) {
    list.sort();
    return list;
}

// A folder of pictures as a camera card might hold them, with what is not a picture beside.
class BatchCommand : public ::testing::Test {
protected:
    void SetUp() override {
        QDir(dir.path()).mkpath("photos/sub");
        QDir(dir.path()).mkpath("photos/.thumbnails");
        savePicture(busyPicture(64, 48), "photos/Harbour.png");
        savePicture(busyPicture(48, 64), "photos/sub/harbour.png");
        savePicture(busyPicture(80, 40), "photos/Long holiday picture.png");
        savePicture(busyPicture(20, 20), "photos/.hidden.png");
        savePicture(busyPicture(20, 20), "photos/.thumbnails/Harbour.png");
        writeFile(path("photos/notes.txt"), {'h', 'i'});
        ByteBuffer cut = readFile(path("photos/Harbour.png"));
        cut.resize(cut.size() / 2);
        writeFile(path("photos/broken.png"), cut);
        savePicture(busyPicture(320, 365), "busy.png");
        savePicture(busyPicture(1200, 900), "big.png");
        QImage white(320, 365, QImage::Format_Grayscale8);
        white.fill(255);
        savePicture(white, "white.png");
        // Each row slot holds 8 bytes: a plain row packs into 4, a busy one into far more.
        TemplateParts small;
        small.rowSlotBytes = 8;
        writeFile(path("small.pkg"), fixtures::syntheticTemplate(small));
    }

    // "many/IMG_0001.png" ... as hard links of one picture, enough to keep one worker busy for
    // a while: a symbolic link would be the same picture named twice.
    void makeManyPictures(int copies) {
        ASSERT_TRUE(QDir(dir.path()).mkdir("many"));
        savePicture(busyPicture(1600, 1200), "many/IMG_0001.png");
        linkCopies("many", "IMG_0001.png", copies);
    }

    // `copies` hard links of one picture under "name_0001.png" ... in `folder`.
    void linkCopies(const QString& folder, const QString& first, int copies) {
        const QByteArray from = QFile::encodeName(path(folder + '/' + first));
        for (int i = 2; i <= copies; ++i) {
            const QString name =
                QStringLiteral("%1/IMG_%2.png").arg(folder).arg(i, 4, 10, QChar('0'));
            ASSERT_EQ(::link(from.constData(), QFile::encodeName(path(name)).constData()), 0);
        }
    }

    // kestrelbay-cli sent SIGTERM once it has printed its first line; the exit code is -1 when
    // it did not end by exiting.
    CliRun terminatedOnFirstLine(const QStringList& arguments) const {
        QProcess process;
        process.setWorkingDirectory(dir.path());
        process.start(QStringLiteral(KB_CLI_PATH), arguments);
        EXPECT_TRUE(process.waitForReadyRead(60'000));
        process.terminate();
        EXPECT_TRUE(process.waitForFinished(60'000));
        const bool exited = process.exitStatus() == QProcess::NormalExit;
        return {exited ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    void savePicture(const QImage& picture, const QString& name) {
        ASSERT_TRUE(picture.save(path(name)));
    }
    QString path(const QString& name) const { return dir.filePath(name); }

    QTemporaryDir dir;
};

struct BatchCase {
    const char* label;
    QStringList args; // after "generate -o out"
    QStringList packages;
    QString out;
    QStringList failures; // standard error before the last line, in any order
    QString lastErr;      // empty: standard error holds nothing
};

// Every row writes exactly its packages, each whole, and reports each failure by its file.
TEST_F(BatchCommand, MixedInputsEndWithTheirPackagesMessagesAndSummary) {
    const QString trimmed =
        "photos/Long holiday picture.png: Package name trimmed to 12 characters.";
    const BatchCase cases[] = {
        {"folder",
         {"photos"},
         {"Harbour.pkg", "Long holiday.pkg"},
         "Saved 2 of 3 packages.\n",
         {trimmed, "photos/broken.png: Could not read image: the picture data ends early."},
         "1 of 3 pictures failed."},
        {"folder and its subfolders; a file named twice is converted once",
         {"-r", "photos", "photos/Harbour.png"},
         {"Harbour.pkg", "Long holiday.pkg", "harbour 2.pkg"},
         "Saved 3 of 4 packages.\n",
         {trimmed, "photos/broken.png: Could not read image: the picture data ends early."},
         "1 of 4 pictures failed."},
        {"one fixed name for all, and a missing file",
         {"--name-from", "fixed", "busy.png", "missing.png", "white.png"},
         // Names are given before any picture is read, so the missing file keeps its number.
         {"Backdrop01H.pkg", "Backdrop01H 3.pkg"},
         "Saved 2 of 3 packages.\n",
         {"Error: missing.png: No such file or directory"},
         "1 of 3 pictures failed."},
        // The stand-in template patches cleanly but is no backdrop book: nothing is saved.
        {"too complex for the template, and a package the check refuses",
         {"--template", "small.pkg", "--dither", "off", "white.png", "busy.png"},
         {},
         "Saved 0 of 2 packages.\n",
         {"busy.png: Error: Image is too complex for this template. Row 1 needs 162 bytes, "
          "template allows 8.",
          "white.png: Error: The finished package would not pass the package check: the part "
          "frame has no book slot (at offset 0xF38). Nothing was saved."},
         "2 of 2 pictures failed."},
        {"all saved, each listed",
         {"-v", "-j", "2", "white.png", "busy.png"},
         {"busy.pkg", "white.pkg"},
         "Saved busy.pkg.\nSaved white.pkg.\nSaved 2 packages.\n",
         {},
         ""},
    };
    for (const BatchCase& c : cases) {
        SCOPED_TRACE(c.label);
        QDir(path("out")).removeRecursively();
        const CliRun run =
            runCli(QStringList{"generate", "--mkdir", "-o", "out"} + c.args, dir.path());
        EXPECT_EQ(run.exitCode, c.lastErr.isEmpty() ? 0 : 1);
        // Saved lines come as the pictures finish; the summary is always last.
        QStringList out = lines(run.out);
        ASSERT_FALSE(out.isEmpty());
        const QString summary = out.takeLast();
        EXPECT_EQ(sorted(out) + QStringList{summary}, lines(c.out));
        QStringList err = lines(run.err);
        EXPECT_EQ(err.isEmpty() ? QString() : err.takeLast(), c.lastErr);
        EXPECT_EQ(sorted(err), sorted(c.failures));
        // Nothing else in the folder: no second copy, no temporary file left behind.
        EXPECT_EQ(fileNames(path("out")), sorted(c.packages));
        if (c.args.contains("--template"))
            continue; // the stand-in template is no whole book
        for (const QString& package : c.packages)
            EXPECT_EQ(packageCheck(path("out/" + package)), 0) << package.toStdString();
    }
}

// A picture that cannot be written ends only itself: a folder stands where its package goes.
TEST_F(BatchCommand, AWriteErrorEndsOnlyItsPicture) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("out/busy.pkg"));
    const CliRun run = runCli({"generate", "-f", "-o", "out", "busy.png", "white.png"}, dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "Saved 1 of 2 packages.\n");
    const QStringList err = lines(run.err);
    ASSERT_EQ(err.size(), 2);
    EXPECT_TRUE(err[0].startsWith("busy.png: Error: ")) << err[0].toStdString();
    EXPECT_EQ(err[1], "1 of 2 pictures failed.");
    EXPECT_EQ(fileNames(path("out")), QStringList({"busy.pkg", "white.pkg"}));
    EXPECT_TRUE(QFileInfo(path("out/busy.pkg")).isDir());
    EXPECT_EQ(fileNames(path("out/busy.pkg")), QStringList{});
}

// Stopped while it runs, a batch finishes the pictures in hand, starts no more, and says so.
TEST_F(BatchCommand, ATerminationSignalStopsStartingPictures) {
    constexpr int copies = 40;
    makeManyPictures(copies);

    const CliRun run =
        terminatedOnFirstLine({"generate", "-v", "-j", "1", "--mkdir", "-o", "out", "many"});
    EXPECT_EQ(run.exitCode, 128 + SIGTERM);

    QStringList out = lines(run.out);
    ASSERT_FALSE(out.isEmpty());
    const qsizetype saved = out.size() - 1;
    EXPECT_LT(saved, copies);
    EXPECT_EQ(out.constLast(), QStringLiteral("Saved %1 of %2 packages.").arg(saved).arg(copies));
    EXPECT_EQ(run.err, QStringLiteral("Stopped: %1 of %2 pictures were not converted.\n")
                           .arg(copies - saved)
                           .arg(copies));
    EXPECT_EQ(fileNames(path("out")).size(), saved); // and no temporary file
}

// A picture still waiting for memory when the signal comes is not in hand: it is not converted.
TEST_F(BatchCommand, ATerminationSignalStopsPicturesWaitingForMemory) {
    // A 24 MP progressive JPEG keeps every coefficient while it is decoded: more than half of
    // what four workers may hold together, so the pictures are converted one at a time.
    ASSERT_TRUE(QDir(dir.path()).mkdir("deep"));
    QImage deep(6000, 4000, QImage::Format_RGB32);
    deep.fill(QColor(90, 90, 90));
    QImageWriter progressive(path("deep/IMG_0001.jpg"), "jpeg");
    progressive.setProgressiveScanWrite(true);
    ASSERT_TRUE(progressive.write(deep));
    constexpr int copies = 12;
    linkCopies("deep", "IMG_0001.jpg", copies);

    const CliRun run =
        terminatedOnFirstLine({"generate", "-v", "-j", "4", "--mkdir", "-o", "out", "deep"});
    EXPECT_EQ(run.exitCode, 128 + SIGTERM);
    // The picture saved, the one in hand, perhaps the next: not the three others taken to wait.
    const qsizetype saved = lines(run.out).size() - 1;
    EXPECT_LE(saved, 3);
    EXPECT_EQ(fileNames(path("out")).size(), saved);
}

TEST_F(BatchCommand, KeepsExistingPackagesWithoutForce) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    const ByteBuffer old{'o', 'l', 'd'};
    writeFile(path("out/busy.pkg"), old);
    const QStringList args{"generate", "-o", "out", "busy.png", "white.png"};

    const CliRun kept = runCli(args, dir.path());
    EXPECT_EQ(kept.exitCode, 1);
    EXPECT_EQ(kept.out, "Saved 1 of 2 packages.\n");
    EXPECT_EQ(kept.err, "busy.png: Error: out/busy.pkg already exists. Use --force to replace it.\n"
                        "1 of 2 pictures failed.\n");
    EXPECT_EQ(readFile(path("out/busy.pkg")), old);

    const CliRun replaced = runCli(QStringList{args.first(), "-f"} + args.mid(1), dir.path());
    EXPECT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    EXPECT_EQ(replaced.out, "Saved 2 packages.\n");
    EXPECT_EQ(packageCheck(path("out/busy.pkg")), 0);
}

TEST_F(BatchCommand, RefusesAnUnusableOutputFolderOrTemplateBeforeAnyWork) {
    writeFile(path("file"), {'x'});
    ASSERT_TRUE(QDir(dir.path()).mkdir("empty"));
    struct FolderCase {
        QStringList args;
        QString err;
    };
    const FolderCase cases[] = {
        {{"-o", "file", "photos"}, "Error: file is not a folder.\n"},
        {{"-o", "new", "photos"}, "Error: new does not exist. Use --mkdir to create it.\n"},
        {{"--mkdir", "-o", "file/new", "photos"},
         "Error: Could not create the folder file/new: Not a directory.\n"},
        {{"-o", "out", "empty"}, "Error: No pictures found.\n"},
        {{"-o", "out", "--template", "missing.pkg", "photos"},
         "Error: missing.pkg: No such file or directory\n"},
    };
    ASSERT_TRUE(QDir(dir.path()).mkdir("out"));
    for (const FolderCase& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const CliRun run = runCli(QStringList{"generate"} + c.args, dir.path());
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, c.err);
    }
    EXPECT_EQ(fileNames(path("out")), QStringList{});
    EXPECT_FALSE(QFileInfo::exists(path("new")));

    // One picture into a folder made for it, named after its file.
    const CliRun single = runCli(
        {"generate", "--mkdir", "-o", "made/here", "--name-from", "file", "busy.png"}, dir.path());
    EXPECT_EQ(single.exitCode, 0) << single.err.toStdString();
    EXPECT_EQ(single.out, "Saved busy.pkg.\n");
    EXPECT_EQ(packageCheck(path("made/here/busy.pkg")), 0);
}

// The identifier's 24 bytes of UTF-16 after each "A!:" in the package, zeroed.
ByteBuffer withoutIdentifier(ByteBuffer package, std::set<ByteBuffer>& identifiers) {
    const ByteBuffer prefix = utf16("A!:");
    constexpr std::size_t suffixBytes = 24;
    for (auto at = package.begin();
         (at = std::search(at, package.end(), prefix.begin(), prefix.end())) != package.end();) {
        at += static_cast<std::ptrdiff_t>(prefix.size());
        const auto end = at + static_cast<std::ptrdiff_t>(suffixBytes);
        identifiers.insert(ByteBuffer(at, end));
        at = std::fill_n(at, suffixBytes, std::uint8_t(0));
    }
    return package;
}

TEST_F(BatchCommand, OneWorkerEightAndASingleRunWriteTheSamePackages) {
    std::map<int, std::map<QString, ByteBuffer>> written;
    std::set<ByteBuffer> identifiers;
    for (const int jobs : {1, 8}) {
        const QString out = QStringLiteral("out%1").arg(jobs);
        const CliRun run =
            runCli({"generate", "--orientation", "horizontal", "--mkdir", "-o", out, "-j",
                    QString::number(jobs), "-r", "photos", "big.png", "white.png"},
                   dir.path());
        EXPECT_EQ(run.exitCode, 1); // the broken picture
        for (const QString& name : fileNames(path(out)))
            written[jobs][name] = withoutIdentifier(readFile(path(out + '/' + name)), identifiers);
    }
    ASSERT_EQ(written[1].size(), 5u);
    EXPECT_EQ(written[1], written[8]);
    EXPECT_EQ(identifiers.size(), 10u);

    // A picture of a batch becomes the package it becomes alone, where the reduction of a picture
    // larger than the target is spread over threads.
    const CliRun alone = runCli({"generate", "--orientation", "horizontal", "--name-from", "file",
                                 "-o", "alone.pkg", "big.png"},
                                dir.path());
    ASSERT_EQ(alone.exitCode, 0) << alone.err.toStdString();
    EXPECT_EQ(withoutIdentifier(readFile(path("alone.pkg")), identifiers), written[8]["big.pkg"]);
}

TEST_F(BatchCommand, ShowsProgressOnlyOnATerminal) {
    const QStringList args{"generate", "--mkdir", "-o", "out", "photos"};
    const QStringList expected{
        "photos/Long holiday picture.png: Package name trimmed to 12 characters.",
        "photos/broken.png: Could not read image: the picture data ends early.",
        "1 of 3 pictures failed."};

    const CliRun shown = runCliOnTerminal(args, dir.path());
    EXPECT_EQ(shown.exitCode, 1);
    EXPECT_EQ(shown.out, "Saved 2 of 3 packages.\n");
    EXPECT_TRUE(shown.err.contains(QRegularExpression("\r[0-3]/3 pictures")))
        << shown.err.toStdString();
    // Drawn in place and removed at the end: the terminal shows only the messages.
    EXPECT_EQ(shownLines(shown.err), expected);

    // Quiet, only the errors are printed: no progress, no warning and no summary of the saved.
    for (const QString& quiet : {QStringLiteral("-q"), QStringLiteral("--quiet")}) {
        SCOPED_TRACE(quiet.toStdString());
        QDir(path("out")).removeRecursively();
        const CliRun plain = runCliOnTerminal(args + QStringList{quiet}, dir.path());
        EXPECT_EQ(plain.exitCode, 1);
        EXPECT_EQ(plain.out, "");
        EXPECT_EQ(plain.err, expected.mid(1).join("\r\n") + "\r\n");
    }
    QDir(path("photos")).remove("broken.png");
    QDir(path("out")).removeRecursively();
    const CliRun good = runCliOnTerminal(args + QStringList{"-q"}, dir.path());
    EXPECT_EQ(good.exitCode, 0);
    EXPECT_EQ(good.out + good.err, "");
    EXPECT_EQ(fileNames(path("out")).size(), 2);
}

// A longer batch shows its rate and the time left, redrawn at most ten times a second.
TEST_F(BatchCommand, ProgressShowsTheRateAndTimeLeftAtMostTenTimesASecond) {
    constexpr int copies = 30;
    makeManyPictures(copies);
    QElapsedTimer clock;
    clock.start();
    const CliRun run =
        runCliOnTerminal({"generate", "-j", "1", "--mkdir", "-o", "out", "many"}, dir.path());
    const double seconds = double(clock.elapsed()) / 1000.0;
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "Saved 30 packages.\n");
    EXPECT_TRUE(run.err.contains(
        QRegularExpression("\r[1-9][0-9]?/30 pictures, [0-9]+\\.[0-9] per second, [0-9]+ s left")))
        << run.err.toStdString();
    EXPECT_EQ(shownLines(run.err), QStringList{});
    // Each drawing starts and ends with a carriage return; the last one clears the line.
    const qsizetype drawings = run.err.count('\r') / 2;
    EXPECT_LE(drawings, 10 * seconds + 2) << seconds << " s";
}

// On a narrow terminal the line is cut one column short of the width, so it never wraps and
// each redraw replaces it whole.
TEST_F(BatchCommand, ProgressFitsANarrowTerminal) {
    makeManyPictures(10);
    const CliRun run =
        runCliOnTerminal({"generate", "-j", "1", "--mkdir", "-o", "out", "many"}, dir.path(), 10);
    EXPECT_EQ(run.exitCode, 0);
    // Even the first drawing, "0/10 pictures", is wider than that.
    EXPECT_TRUE(run.err.contains("\r0/10 pict\r")) << run.err.toStdString();
    for (const QString& drawn : run.err.split('\r', Qt::SkipEmptyParts))
        EXPECT_LE(drawn.size(), 9) << drawn.toStdString();
}

} // namespace
} // namespace kestrelbay::clitest
