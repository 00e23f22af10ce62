// minisign signatures made by the minisign tool, checked with libsodium: a good one passes; a
// changed file, a changed trusted comment, another key or a damaged file do not.

#include "App/Platform/MinisignSignature.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "tests/support/ReleaseFixture.h"

using namespace Qt::StringLiterals;

namespace {

class MinisignSignatureTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!fixture.unavailable().isEmpty())
            GTEST_SKIP() << fixture.unavailable().toStdString();
        path = fixture.folder() + u"/release.tar.zst"_s;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(200000, 'r'));
        file.close();
        signature = fixture.sign(path);
        ASSERT_FALSE(signature.isEmpty());
        key = MinisignPublicKey::parse(fixture.publicKey());
        ASSERT_TRUE(key);
    }

    bool verify(const QByteArray &signatureText, QString *error = nullptr)
    {
        return Minisign::verifyFile(path, signatureText, *key, error);
    }

    ReleaseFixture fixture;
    QString path;
    QByteArray signature;
    std::optional<MinisignPublicKey> key;
};

TEST_F(MinisignSignatureTest, GoodSignaturePasses)
{
    EXPECT_TRUE(MinisignSignature::parse(signature)->prehashed);
    EXPECT_TRUE(verify(signature));
    // The key line alone reads as the whole ".pub" file does.
    const QByteArray keyLine = fixture.publicKey().trimmed().split('\n').last();
    EXPECT_EQ(MinisignPublicKey::parse(keyLine)->key, key->key);
}

TEST_F(MinisignSignatureTest, AnythingChangedFails)
{
    QString error;
    QByteArray changedComment = signature;
    changedComment.replace("trusted comment: ", "trusted comment: X");
    EXPECT_FALSE(verify(changedComment, &error));
    EXPECT_EQ(error, u"The update's signature is not valid."_s);

    EXPECT_FALSE(verify("untrusted comment: x\nnot base64\n", &error));
    EXPECT_FALSE(verify(QByteArray(), &error));

    // The file changed by one byte.
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.seek(100);
    file.write("x");
    file.close();
    EXPECT_FALSE(verify(signature, &error));
    EXPECT_EQ(error, u"The update's signature is not valid."_s);
}

TEST_F(MinisignSignatureTest, AnOpenFileIsReadFromItsStartAndGivesTheSignedComment)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Wherever the file's position stands, the whole file is checked, and the position stays.
    ASSERT_EQ(::lseek(fd, 1234, SEEK_SET), 1234);
    QByteArray comment;
    QString error;
    EXPECT_TRUE(Minisign::verifyOpenFile(fd, signature, *key, &comment, &error)) << error.toStdString();
    EXPECT_EQ(comment, "version=2.0 file=release.tar.zst");
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), 1234);
    ::close(fd);
}

TEST_F(MinisignSignatureTest, AnotherKeyFails)
{
    ReleaseFixture other;
    const auto otherKey = MinisignPublicKey::parse(other.publicKey());
    ASSERT_TRUE(otherKey);
    QString error;
    EXPECT_FALSE(Minisign::verifyFile(path, signature, *otherKey, &error));
    EXPECT_EQ(error, u"The update was not signed with Orbelle's key."_s);
    EXPECT_FALSE(MinisignPublicKey::parse("RWQ"));
}

} // namespace
