/*
 * Runs FileAuthorizationProvider on real files in a temporary folder that is new for each test.
 * write_bytes prepares the content that is_authorized judges, and read_bytes shows the exact bytes
 * record_acknowledgment leaves. Asking has three outcomes here: true for the token, false for
 * other content or a failed read, and an exception for invalid UTF-8.
 */
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "kestrovan/authorization.h"
#include "kestrovan/errors.h"
#include "support/scoped_env.h"

using kestrovan::AuthorizationProvider;
using kestrovan::FileAuthorizationProvider;

namespace {

using kestrovan::test::ScopedEnv;

// A failed ASSERT leaves only this helper; the calling test carries on with its next statement.
void write_bytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// The substitute text keeps a file that cannot be opened distinct from an empty one.
QByteArray read_bytes(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

class FileAuthorization : public ::testing::Test {
protected:
    QTemporaryDir dir;
    // The fixture does not create "profile", so recording has to make the parent folder itself.
    QString flag() const { return dir.filePath("profile/scan_authorization.flag"); }
};

TEST_F(FileAuthorization, RecordThenAnswersTrueForEveryProviderOnThePath) {
    FileAuthorizationProvider p(flag());
    EXPECT_FALSE(p.is_authorized());
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("profile")));  // asking creates nothing
    p.record_acknowledgment();
    EXPECT_TRUE(p.is_authorized());
    // A second provider on the same path also answers true, so the answer comes from the file and
    // not from the object that recorded it.
    EXPECT_TRUE(FileAuthorizationProvider(flag()).is_authorized());
    EXPECT_EQ(read_bytes(flag()), QByteArray("acknowledged"));  // no line break, no BOM
    p.record_acknowledgment();  // an existing folder and file are fine
    EXPECT_EQ(read_bytes(flag()), QByteArray("acknowledged"));
}

TEST_F(FileAuthorization, ReadingRules) {
    struct Case {
        const char* name;
        // Literals are split after escapes such as "\x0c" because the "a" that follows would be
        // read as another hex digit. The NUL case gives its length, 12 letters plus 1, since a
        // plain C string would end at the NUL.
        QByteArray content;
        bool authorized;
    } cases[] = {
        {"token", "acknowledged", true},
        {"blanks around", "  acknowledged  ", true},
        {"tabs and line breaks", "\t\r\nacknowledged\r\n\n", true},
        {"vertical tab, form feed", "\x0b\x0c" "acknowledged\x0b", true},
        {"information separators", "\x1c\x1d" "acknowledged\x1e\x1f", true},
        {"no-break space", "\xc2\xa0" "acknowledged", true},
        {"ideographic space", "acknowledged\xe3\x80\x80", true},
        {"empty", "", false},
        {"only blanks", " \n\t ", false},
        {"capitalised", "Acknowledged", false},
        {"upper case", "ACKNOWLEDGED", false},
        {"byte-order mark", "\xef\xbb\xbf" "acknowledged", false},
        {"zero-width space", "\xe2\x80\x8b" "acknowledged", false},
        {"inner blank", "acknow ledged", false},
        {"trailing text", "acknowledged\nyes", false},
        {"trailing NUL", QByteArray("acknowledged\0", 13), false},
        {"prefix", "acknowledge", false},
        {"full stop", "acknowledged.", false},
        {"line break after", "acknowledged\n", true},
    };
    // The expected rule is to trim surrounding white space, then compare exactly: "  acknowledged
    // " passes, while a byte-order mark or zero-width space is not trimmed and fails.
    for (const auto& c : cases) {
        write_bytes(dir.filePath("flag"), c.content);
        EXPECT_EQ(FileAuthorizationProvider(dir.filePath("flag")).is_authorized(), c.authorized) << c.name;
    }
}

TEST_F(FileAuthorization, InvalidUtf8Raises) {
    // Each sample breaks UTF-8 in its own way, such as a lead byte at the end with nothing after
    // it. Damaged text must raise instead of counting as a plain false.
    for (const QByteArray& bad : {QByteArray("\xff\xfe" "acknowledged"), QByteArray("acknowledged\xc3"),
                                  QByteArray("\xed\xa0\x80"), QByteArray("\xc0\xaf")}) {
        write_bytes(dir.filePath("flag"), bad);
        EXPECT_THROW(FileAuthorizationProvider(dir.filePath("flag")).is_authorized(), kestrovan::ValueError)
            << bad.toHex().toStdString();
    }
}

TEST_F(FileAuthorization, ReadFailuresAreMissing) {
    EXPECT_FALSE(FileAuthorizationProvider(dir.filePath("absent/flag")).is_authorized());
    // A folder at the path cannot be read as a file, and must give false without an exception.
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder"));
    EXPECT_FALSE(FileAuthorizationProvider(dir.filePath("folder")).is_authorized());
}

TEST_F(FileAuthorization, RecordReplacesOldContent) {
    ASSERT_TRUE(QDir(dir.path()).mkpath("profile"));
    // The old text is longer than the 12-byte token, so writing over it without truncation would
    // leave a tail.
    write_bytes(flag(), "revoked, and a much longer text than the token itself\n");
    FileAuthorizationProvider(flag()).record_acknowledgment();
    EXPECT_EQ(read_bytes(flag()), QByteArray("acknowledged"));
}

TEST_F(FileAuthorization, RecordFailureRaisesAndStaysMissing) {
    write_bytes(dir.filePath("afile"), "x");
    // "afile" is a regular file, so no folder can be created beneath it and recording must fail.
    FileAuthorizationProvider under_file(dir.filePath("afile/sub/flag"));
    EXPECT_THROW(under_file.record_acknowledgment(), std::system_error);
    EXPECT_FALSE(under_file.is_authorized());
    ASSERT_TRUE(QDir(dir.path()).mkdir("taken"));
    // Here the parent exists but the target itself is a folder, so the failure comes at the file
    // and not at its parent.
    FileAuthorizationProvider on_folder(dir.filePath("taken"));
    EXPECT_THROW(on_folder.record_acknowledgment(), std::system_error);
}

TEST_F(FileAuthorization, DefaultPathIsInTheUserDataFolderAndTouchesNothing) {
    ScopedEnv env("LOCALAPPDATA", dir.path().toLocal8Bit().constData());
    FileAuthorizationProvider p;
    EXPECT_EQ(p.path(), dir.path() + "/Kestrovan/scan_authorization.flag");
    // Neither constructing the provider nor asking for its path may create the folder.
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("Kestrovan")));
    // Repeats the cycle through the abstract base, as code that knows only the interface would use
    // it.
    std::unique_ptr<AuthorizationProvider> seam = std::make_unique<FileAuthorizationProvider>();
    EXPECT_FALSE(seam->is_authorized());
    seam->record_acknowledgment();
    EXPECT_TRUE(seam->is_authorized());
    EXPECT_EQ(read_bytes(dir.filePath("Kestrovan/scan_authorization.flag")), QByteArray("acknowledged"));
}

}  // namespace
