/*
 * Runs the command-line program once for each table row with a sound picture and a bad template,
 * so that the template is what should make the run fail. A row's maker writes its file to the path
 * the test hands it; the test then starts the child under limits and judges its exit code, last
 * error line and output folder. Inputs and outputs have separate temporary folders, which keeps
 * the picture and template out of the final listing.
 */
#include "HostileFiles.h"

#include <QDir>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>

// Damaged, empty, huge and meaningless templates given with --template end the run with a clean
// error, in bounded time and memory, and nothing is written.
namespace kestrelbay::hostile {
namespace {

using TemplateMaker = std::function<void(const QString& path)>;

struct TemplateCase {
    const char* label;
    TemplateMaker make;
};

void PrintTo(const TemplateCase& c, std::ostream* out) {
    *out << c.label;
}

constexpr qint64 hugeTemplateSize = 100 * 1024 * 1024;
// More than the child's address space: read whole, it could not be held.
constexpr qint64 giantTemplateSize = qint64{4} << 30;

QByteArray verticalTemplate() {
    return bundledTemplate(BackdropOrientation::vertical);
}

// The bundled template is read when the maker runs inside a test, not while the static table is
// built. The keep function turns the full size into a prefix length: for Half, 1000 bytes would
// give 500.
TemplateMaker firstBytes(std::function<qsizetype(qsizetype size)> keep) {
    return [=](const QString& path) {
        const QByteArray whole = verticalTemplate();
        writeFile(path, whole.left(keep(whole.size())));
    };
}

const TemplateCase templateCases[] = {
    {"Empty", firstBytes([](qsizetype) { return 0; })},
    {"TenBytes", firstBytes([](qsizetype) { return 10; })},
    {"Half", firstBytes([](qsizetype size) { return size / 2; })},
    {"AllButTheLastTwentyBytes", firstBytes([](qsizetype size) { return size - 20; })},
    {"HundredMegabytesOfZeros",
     [](const QString& path) { writeSparseFile(path, hugeTemplateSize); }},
    {"FourGigabytesOfZeros", [](const QString& path) { writeSparseFile(path, giantTemplateSize); }},
    {"AllOxFF",
     [](const QString& path) { writeFile(path, QByteArray(verticalTemplate().size(), '\xFF')); }},
    {"RealTemplateFollowedByZerosTo100Megabytes",
     [](const QString& path) {
         // The real bytes must be written first: this row relies on the sparse write keeping them
         // while it extends the file.
         writeFile(path, verticalTemplate());
         writeSparseFile(path, hugeTemplateSize);
     }},
};

class BadTemplate : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(BadTemplate, EndsWithACleanErrorAndWritesNothing) {
    const TemplateCase& c = GetParam();
    QTemporaryDir inputs;
    QTemporaryDir outputs;
    ASSERT_TRUE(inputs.isValid() && outputs.isValid());
    const QString picture = QDir(inputs.path()).filePath("picture.png");
    writeFile(picture, encoded(noisyPicture(64, 48), "png"));
    const QString templatePath = QDir(inputs.path()).filePath("template.pkg");
    c.make(templatePath);

    Limits limits;
    // Only the timeout is changed; the other limits keep their defaults.
    limits.timeout = std::chrono::seconds(20);
    const ChildRun run = runCli({"generate", picture, "--orientation", "vertical", "--template",
                                 templatePath, "-o", outputs.filePath("out.pkg")},
                                outputs.path(), limits);
    std::printf("[ outcome  ] %s: %s\n", c.label, qPrintable(run.summary()));

    ASSERT_FALSE(run.timedOut) << qPrintable(run.summary());
    EXPECT_TRUE(run.exitedWith(1)) << qPrintable(run.summary());
    const QString line = run.lastErrorLine();
    // The prefix is 7 characters long, so a longer line must carry some text after it.
    EXPECT_TRUE(line.startsWith(QStringLiteral("Error: ")) && line.size() > 7) << qPrintable(line);
    // Running out of memory is not an answer about the template.
    EXPECT_FALSE(line.contains(QStringLiteral("bad_alloc"))) << qPrintable(line);
    // An empty listing also rules out a partly written package.
    EXPECT_EQ(entries(outputs.path()), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Templates, BadTemplate, ::testing::ValuesIn(templateCases),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
} // namespace kestrelbay::hostile
