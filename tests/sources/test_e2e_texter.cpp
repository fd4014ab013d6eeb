// The Texter against a writer process that appends quotes the way a
// terminal's script does: lines in pieces, CR LF, a file recreated under the
// same name, and a file deleted while the writer still holds it open.

#include "support_texter.h"

#include <QFile>
#include <QProcess>

namespace {

class TexterWriterTest : public TexterTest {
protected:
    void SetUp() override {
        TexterTest::SetUp();
        writer_.setProgram(QStringLiteral("python3"));
        writer_.setArguments({QStringLiteral(RV_TESTDATA "/texter/texter_writer.py"), File()});
        writer_.start();
        ASSERT_TRUE(writer_.waitForStarted(10000)) << writer_.errorString().toStdString();
    }
    void TearDown() override {
        writer_.closeWriteChannel();
        if (!writer_.waitForFinished(5000)) writer_.kill();
        TexterTest::TearDown();
    }
    // Sends one command and waits for the writer to have done it.
    void Do(const char* cmd, const QByteArray& bytes = QByteArray()) {
        QByteArray line(cmd);
        if (!bytes.isEmpty()) line += ' ' + bytes.toHex();
        writer_.write(line + '\n');
        ASSERT_TRUE(writer_.waitForBytesWritten(5000));
        while (!writer_.canReadLine()) ASSERT_TRUE(writer_.waitForReadyRead(10000)) << "the writer did not answer " << cmd;
        ASSERT_EQ(writer_.readLine().trimmed(), QByteArray("ok"));
    }
    std::vector<float> Bids() const {
        std::vector<float> out;
        for (const TQuote& q : rec_->Got) out.push_back(q.Value1);
        return out;
    }
    QProcess writer_;
};

TEST_F(TexterWriterTest, PiecesRecreationAndDeletionWhileOpen) {
    StartTexter();
    // A line in three pieces, its CR and LF apart.
    Do("a", "EURUSD;1.1");
    Tick(2);
    EXPECT_TRUE(rec_->Got.empty());
    Do("a", "0;1.2\r");
    Tick(2);
    Do("a", "\nGBPUSD;1.25;1.2502\r\n");
    Tick(2);
    EXPECT_EQ(Bids(), (std::vector<float>{1.10f, 1.25f}));
    // The writer deletes and recreates the file: the new one from its start.
    Do("r");
    Do("a", "EURUSD;1.3;1.31\r\n");
    Tick(2);
    EXPECT_EQ(Bids(), (std::vector<float>{1.10f, 1.25f, 1.3f}));
    // The writer holds the file open; it is deleted under it and the writer
    // goes on writing: those lines are still read.
    Do("o");
    Do("h", "EURUSD;1.4;1.41\r\n");
    Tick(2);
    ASSERT_TRUE(QFile::remove(File()));
    Do("h", "EURUSD;1.5;1.51\r\n");
    Tick(2);
    Do("c");
    // A new file after that is read from its start.
    Do("a", "EURUSD;1.6;1.61\r\n");
    Tick(2);
    EXPECT_EQ(Bids(), (std::vector<float>{1.10f, 1.25f, 1.3f, 1.4f, 1.5f, 1.6f}));
    EXPECT_EQ(texter_->LinesInvalid, 0);
}

}  // namespace
