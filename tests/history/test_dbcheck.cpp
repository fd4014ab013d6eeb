// The database check before opening: damaged databases of a few blocks, the
// repair each one gets, the files and log lines after it, and the blocks
// that survive; repairs stopped at every step; too little room; the
// maintenance script.

#include "core/mn_Config.h"
#include "core/mn_IniFiles.h"
#include "history/sr_QBaseCheck.h"
#include "support/mn_Progress.h"
#include "support_history.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <csignal>
#include <functional>
#include <random>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The three symbols match those SetUp registers and the ids 1 to 3 that SoundDb gives its blocks.
// [Start] is the last section on purpose: tests append further keys such as ForceMethod to the end
// of this text, and they land in [Start].
const QString kS1Text = QStringLiteral("[Main]\r\n1=EURUSD\r\n2=GBPUSD\r\n3=USDJPY\r\n[Start]\r\nCheck=1\r\nStart=0\r\n");
constexpr int kBlocks = 12;

// An index record is 32 bytes: the block's address as 8 little-endian bytes, then the 24 bytes
// that open the block itself. left(24) lets a caller pass a longer array; a shorter one would give
// a short record and shift all records after it.
QByteArray Record(qint64 addr, const QByteArray& header24) {
    QByteArray r;
    QDataStream ds(&r, QIODevice::WriteOnly);
    ds.setByteOrder(QDataStream::LittleEndian);
    ds << addr;
    return r + header24.left(24);
}

// Reads the address of record k, which starts at byte k * 32. The byte order has to be set before
// the read, since QDataStream defaults to big-endian.
qint64 RecordAddr(const QByteArray& i, int k) {
    QDataStream r(i.mid(k * 32, 8));
    r.setByteOrder(QDataStream::LittleEndian);
    qint64 a = -1;
    r >> a;
    return a;
}

struct Db;
void Misalign(Db& db, int k);

struct Db {
    // A copy of each block apart from q. Damage done to q or i leaves it alone, so ExpectKept can
    // look for a block by content even when a repair has moved it.
    std::vector<QByteArray> blocks;
    QByteArray q, i, c;
    QString s1 = kS1Text;
};

// A sound database: kBlocks days of three symbols, each block with bars of
// its own, and a corrected list of two entries.
Db SoundDb(int blocks = kBlocks) {
    Db db;
    const int day0 = int(EncodeDate(2020, 1, 6));
    for (int k = 0; k < blocks; ++k) {
        const float p = 1.0f + 0.01f * float(k);
        // Day, symbol, minute and price all follow from k, so no two blocks are alike and a reader
        // can compute what a block must hold. Block 7 is day0 + 2, symbol 2, with its bar at
        // minute 607 opening at 1.07. ExpectKept repeats the same formulas; change both together.
        db.blocks.push_back(GoldenBlock(day0 + k / 3, 1 + k % 3, {{600 + k, Bar4{p, p + 0.002f, p - 0.001f, p + 0.001f}}}));
        db.q += db.blocks.back();
        // Block k starts at k * 28056, so block 2 has address 56112.
        db.i += GoldenIndexRecord(qint64(k) * 28056, db.blocks.back());
    }
    const std::vector<GoldenSpike> spikes = {{quint16(day0 - 36894), 8, day0 + 23.5 / 24}, {quint16(day0 - 36894), 1, day0 + 1.0 / 24}};
    // The corrected file stores the sizes of the other two, so it can be built only once q and i
    // are complete. With two entries it is 32 + 2 * 11 = 54 bytes long.
    db.c = GoldenCorrected(1, spikes, db.q.size(), db.i.size());
    return db;
}

// Record k names an address inside its own block but not its start: only a
// full rebuild mends that.
void Misalign(Db& db, int k) { db.i.replace(k * 32, 32, Record(qint64(k) * 28056 + 8, db.i.mid(k * 32 + 8, 24))); }

// Collects the messages the check shows, so a test can count them and look at their text.
// Questions are still answered from the inherited script of answers.
class RecordingPrompter : public ScriptPrompter {
public:
    QStringList told;
    void Tell(const QString& text, int, const QString& = QString()) override { told << text; }
};

// A progress display that reports a cancel as soon as it is asked.
class CancellingView : public THeadlessProgressView {
public:
    bool CancelByUser() const override { return true; }
};
class CancellingFactory : public TProgressFactory {
public:
    std::unique_ptr<TProgressView> CreateProgress(TProgressKind) override { return std::make_unique<CancellingView>(); }
};

// Gives each test an empty work folder, the three known symbols and a recording prompter. A test
// builds a Db, damages it, puts it on disk with Write, runs Check and then compares the files
// through ExpectConsistent and ExpectKept.
class DbCheckTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        AddSymbol(1, QStringLiteral("EURUSD"));
        AddSymbol(2, QStringLiteral("GBPUSD"));
        AddSymbol(3, QStringLiteral("USDJPY"));
        SetPrompter(&prompter_);
    }
    // These hooks are set through free functions and outlive the test object. Left in place, they
    // would act on the next test, and the prompter pointer would dangle once the fixture is
    // destroyed.
    void TearDown() override {
        SetPrompter(nullptr);
        SetQBaseCheckFreeSpaceQuery(nullptr);
        SetQBaseCheckStepHook(nullptr);
        SetQBaseFault(nullptr);
        SetProgressFactory(nullptr);
        HistoryTest::TearDown();
    }
    QString Folder() const { return QBaseFolder(); }
    // The name is derived from the base file found at the moment of the call, so the helpers also
    // work on a folder whose files are spelled in capitals.
    QString File(const char* ext) const { return QBaseSiblingFile(BaseFile(), QString::fromLatin1(ext)); }
    QByteArray Bytes(const char* ext) const { return ReadFileBytes(File(ext)); }
    // An empty member still produces a file of zero bytes; a test that needs a file to be missing
    // must remove it afterwards. With withS1 false an .s1 file already there stays, so callers
    // start from a folder without one.
    void Write(const Db& db, bool withS1 = true) {
        QDir().mkpath(Folder());
        WriteFileBytes(BaseFile(), db.q);
        WriteFileBytes(File(".i1"), db.i);
        WriteFileBytes(File(".c1"), db.c);
        if (withS1) WriteFileBytes(File(".s1"), db.s1.toUtf8());
    }
    // Each call makes a new recoverer, so a second check knows only what the first one left on
    // disk. The lines are replaced, not appended.
    int Check(QStringList* lines = nullptr) {
        TQBaseRecoverer r(BaseFile());
        const int code = r.Run();
        if (lines) *lines = r.Lines();
        return code;
    }
    QStringList PrivateFolders() const {
        // Finds the folders a repair works in, for example "Database.repair.AbC123". Hidden ones
        // are included so that a leftover cannot escape the tests.
        return QDir(Folder()).entryList(QStringList{QStringLiteral("*.repair.*")}, QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot);
    }
    // The files agree: whole blocks, one record per block at its own address
    // holding the block's header (a record may mark its block free), the
    // corrected file's sizes those of the files.
    void ExpectConsistent() {
        const QByteArray q = Bytes(".q1"), i = Bytes(".i1"), c = Bytes(".c1");
        // The ASSERT macros leave only this helper, not the test that called it, so the caller
        // goes on after a failure here.
        ASSERT_EQ(q.size() % 28056, 0);
        ASSERT_EQ(i.size(), q.size() / 28056 * 32);
        ASSERT_GE(c.size(), 32);
        const TCorrectedHeader h = DecodeCorrectedHeader(reinterpret_cast<const uint8_t*>(c.constData()));
        EXPECT_EQ(h.Version, 1);
        EXPECT_EQ(h.BaseFileSize, q.size());
        EXPECT_EQ(h.IndexFileSize, i.size());
        // Each entry takes 11 bytes after the 32-byte header, so two entries make 54 bytes and
        // none makes 32.
        EXPECT_EQ(c.size(), 32 + 11 * h.SpikeCount);
        for (int k = 0; k < i.size() / 32; ++k) {
            ASSERT_EQ(RecordAddr(i, k), qint64(k) * 28056) << k;
            QByteArray rec = i.mid(k * 32 + 8, 24), blk = q.mid(k * 28056, 24);
            // Bytes 4 to 7 of the header hold the base number, and zero there marks the record
            // free. The block may still carry its old number, so that field is taken from the
            // block before the comparison and the other 20 bytes must match.
            if (rec.mid(4, 4) == QByteArray(4, '\0')) rec.replace(4, 4, blk.mid(4, 4));
            EXPECT_EQ(rec, blk) << k;
        }
        for (const QString& p : PrivateFolders())
            ADD_FAILURE() << "left: " << p.toStdString() << ": "
                          << QDir(Folder() + QLatin1Char('/') + p).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden).join(' ').toStdString();
    }
    // Every block of `db` but the `lost` ones is in the base file and
    // indexed; the engine opens without errors and reads their bars.
    void ExpectKept(const Db& db, const std::set<int>& lost) {
        const QByteArray q = Bytes(".q1"), i = Bytes(".i1");
        for (int k = 0; k < int(db.blocks.size()); ++k) {
            if (lost.count(k)) continue;
            bool found = false;
            // A full rebuild may drop blocks and move the later ones forward, so each block is
            // searched for at every position. It counts as kept only if the record at that
            // position has a nonzero base number (bytes 12 to 15 of the record); a block marked
            // free would be out of the engine's reach.
            for (int b = 0; b < q.size() / 28056 && !found; ++b)
                found = q.mid(b * 28056, 28056) == db.blocks[size_t(k)] && i.mid(b * 32 + 12, 4) != QByteArray(4, '\0');
            EXPECT_TRUE(found) << "block " << k;
        }
        // Errors gathered by earlier openings are dropped, so the check below speaks of this
        // opening alone.
        owner_.errors.clear();
        TQBase& b = Open();
        ASSERT_TRUE(b.Started());
        EXPECT_TRUE(owner_.errors.isEmpty()) << owner_.errors.join('\n').toStdString();
        const int day0 = int(EncodeDate(2020, 1, 6));
        for (int k = 0; k < int(db.blocks.size()); ++k) {
            if (lost.count(k)) continue;
            PldDay d = nullptr;
            // Half a day is added to ask for a time inside the day. Block 7 is looked up as symbol
            // 2 at noon of day0 + 2.
            ASSERT_TRUE(b.FindDay(1 + k % 3, day0 + k / 3 + 0.5, false, d, true, true) && d && d->Data) << k;
            const float p = 1.0f + 0.01f * float(k);
            EXPECT_EQ(d->Data->m1()[600 + k].O, p) << k;
        }
        Close();
    }
    RecordingPrompter prompter_;
};

// ---- The decision table ----

struct Recipe {
    const char* name;
    std::function<void(Db&)> damage;
    int code;
    std::vector<const char*> logs;  // each must appear in the check's lines
    std::set<int> lost;             // blocks that may be gone
    // False where the corrected file cannot be used and a new one without entries takes its place.
    bool spikesKept = true;
};

TEST_F(DbCheckTest, EachDamageGetsItsRepairAndKeepsEverySoundBlock) {
    // Changes the address alone and keeps the 24 header bytes, so the record contradicts its
    // position but still describes its own block.
    auto setAddr = [](Db& db, int k, qint64 a) { db.i.replace(k * 32, 32, Record(a, db.i.mid(k * 32 + 8, 24))); };
    const std::vector<Recipe> recipes = {
        {"sound", [](Db&) {}, qcrOk, {"Проверка базы данных Ravovazid завершена."}, {}},
        {"a part of a block appended to the base", [](Db& db) { db.q += QByteArray(100, '\x55'); }, qcrOk, {"Удален день, создание которого было прервано:"}, {}},
        {"junk of more than a block appended",
         [](Db& db) { db.q += QByteArray(28056 + 100, '\x55'); },
         qcrOk,
         {"Восстановление базы данных по методу 5 ...", "Восстановление базы данных по методу 3 ...", "BaseRemainder = 100"},
         {}},
        {"index shortened", [](Db& db) { db.i.chop(32 + 7); }, qcrOk, {"Восстановление базы данных по методу 3 ..."}, {}},
        {"index record past the end", [&](Db& db) { setAddr(db, 4, 100 * 28056); }, qcrOk, {"AddrErrCount                = 1"}, {}},
        {"zero address", [&](Db& db) { setAddr(db, 5, 0); }, qcrOk, {"AddrErrCount                = 1", "Восстановление базы данных по методу 3 ..."}, {}},
        {"misaligned address", [&](Db& db) { setAddr(db, 6, 6 * 28056 + 8); }, qcrOk, {"AddrMultiplicityErrCount    = 1", "Восстановление базы данных по методу 4 ..."}, {}},
        {"two records at one block", [&](Db& db) { setAddr(db, 7, 6 * 28056); }, qcrOk, {"Восстановление базы данных по методу 3 ..."}, {}},
        {"records out of place",
         [](Db& db) {
             // Records 2 and 3 change places. Both are valid in themselves, but each now names an
             // address other than its own position times 28056, hence the count of 2.
             const QByteArray r2 = db.i.mid(2 * 32, 32);
             db.i.replace(2 * 32, 32, db.i.mid(3 * 32, 32));
             db.i.replace(3 * 32, 32, r2);
         },
         qcrOk,
         {"AddrErrCount                = 2"},
         {}},
        {"torn block header",
         [](Db& db) { db.q.replace(8 * 28056, 24, QByteArray(24, '\0')); },
         qcrOk,
         {"DataConformityErrCount      = 1", "BaseWrongDaysCount          = 1"},
         {8}},
        {"index record of an unknown symbol", [](Db& db) { db.i.replace(3 * 32 + 12, 4, QByteArray("\x09\0\0\0", 4)); }, qcrOk, {"IndexErrDataCount           = 1"}, {}},
        {"corrected file of a bad version",
         [](Db& db) { db.c.replace(0, 4, QByteArray(4, '\0')); },
         qcrOk,
         {"CorrectedVersionErr         = true", "Восстановление базы данных по методу 6 ..."},
         {},
         false},
        {"corrected sum wrong", [](Db& db) { db.c.replace(8, 8, QByteArray(8, '\x11')); }, qcrOk, {"CorrectedSumErr             = true"}, {}},
        {"corrected sizes wrong", [](Db& db) { db.c.replace(16, 8, QByteArray(8, '\x01')); }, qcrOk, {"CorrectedConformityErr      = true"}, {}},
        {"corrected file cut", [](Db& db) { db.c.chop(5); }, qcrOk, {"CorrectedSizeErr            = true"}, {}, false},
        {"corrected file missing", [](Db& db) { db.c.clear(); }, qcrOk, {"Восстановление базы данных по методу 6 ..."}, {}, false},
        {"BaseID file above the old 6059-byte limit",
         [](Db& db) { db.s1 += QStringLiteral("[Notes]\r\n") + QString(12000, QLatin1Char('x')) + QStringLiteral("=1\r\n"); },
         qcrOk,
         {"Проверка базы данных Ravovazid завершена."},
         {}},
        {"database left open (Start=1)",
         [](Db& db) { db.s1.replace(QStringLiteral("Start=0"), QStringLiteral("Start=1")); },
         qcrOk,
         {"База данных не была закрыта при последнем завершении работы (Start=1)."},
         {}},
    };
    for (const Recipe& r : recipes) {
        SCOPED_TRACE(r.name);
        // Backups, the BaseID file and changed settings of the previous recipe would otherwise
        // influence this one.
        QDir(Folder()).removeRecursively();
        Db db = SoundDb();
        r.damage(db);
        Write(db);
        // Write has made an empty .c1 for the recipe that wants none.
        if (db.c.isEmpty()) QFile::remove(File(".c1"));
        QStringList lines;
        EXPECT_EQ(Check(&lines), r.code);
        const QString all = lines.join('\n');
        for (const char* l : r.logs) EXPECT_TRUE(all.contains(QString::fromUtf8(l))) << l << "\n" << all.toStdString();
        ExpectConsistent();
        // The temporary array from Bytes lives until the end of this full statement, long enough
        // for the decoding. Storing the pointer in a variable of its own would leave it dangling.
        const TCorrectedHeader h = DecodeCorrectedHeader(reinterpret_cast<const uint8_t*>(Bytes(".c1").constData()));
        EXPECT_EQ(h.SpikeCount, r.spikesKept ? 2 : 0);
        // The comparison uses a new sound database, because db has been damaged. SoundDb gives the
        // same bytes on each call.
        ExpectKept(SoundDb(), r.lost);
        // A repaired database is sound for the next check.
        lines.clear();
        EXPECT_EQ(Check(&lines), qcrOk);
        EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("по методу"))) << lines.join('\n').toStdString();
    }
}

TEST_F(DbCheckTest, ANewDatabaseIsSoundAndEmptyFilesNeverReplaceABackup) {
    // No files at all: a new database of empty files and a corrected header.
    EXPECT_EQ(Check(), qcrOk);
    EXPECT_EQ(Bytes(".q1").size(), 0);
    EXPECT_EQ(Bytes(".i1").size(), 0);
    // With no entries and two empty files the corrected file is just its 32-byte header with both
    // sizes zero.
    EXPECT_EQ(Bytes(".c1"), GoldenCorrected(1, {}, 0, 0));
    // Empty base and index without a BaseID file (no block written yet):
    // sound, nothing replaced, an older backup untouched.
    WriteFileBytes(BaseFile() + QStringLiteral(".bak"), QByteArray("old backup"));
    WriteFileBytes(File(".i1") + QStringLiteral(".bak"), QByteArray("old index"));
    QStringList lines;
    EXPECT_EQ(Check(&lines), qcrOk);
    EXPECT_FALSE(lines.join('\n').contains(QStringLiteral("по методу"))) << lines.join('\n').toStdString();
    // An empty base moved over this backup would destroy what may be the last copy of the quotes.
    EXPECT_EQ(ReadFileBytes(BaseFile() + QStringLiteral(".bak")), QByteArray("old backup"));
    // A missing base file with an empty index: the new database keeps the
    // backup as well.
    QFile::remove(BaseFile());
    EXPECT_EQ(Check(), qcrOk);
    EXPECT_EQ(ReadFileBytes(BaseFile() + QStringLiteral(".bak")), QByteArray("old backup"));
    EXPECT_EQ(ReadFileBytes(File(".i1") + QStringLiteral(".bak")), QByteArray("old index"));
    ASSERT_TRUE(Open().Started());
}

TEST_F(DbCheckTest, MissingBaseIDFileStartsANewDatabaseKeepingTheOldFiles) {
    const Db db = SoundDb();
    // Three sound data files without the .s1 file that names their symbols. The check cannot tell
    // what the base numbers mean, so it starts an empty database and moves all three aside as
    // .bak.
    Write(db, false);
    QStringList lines;
    EXPECT_EQ(Check(&lines), qcrOk);
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("Восстановление базы данных по методу 1 ...")));
    EXPECT_EQ(Bytes(".q1").size(), 0);
    EXPECT_EQ(ReadFileBytes(BaseFile() + QStringLiteral(".bak")), db.q);
    EXPECT_EQ(ReadFileBytes(File(".i1") + QStringLiteral(".bak")), db.i);
    EXPECT_EQ(ReadFileBytes(File(".c1") + QStringLiteral(".bak")), db.c);
    ASSERT_EQ(prompter_.told.size(), 1);
    EXPECT_TRUE(prompter_.told[0].contains(QStringLiteral("*.s1")));
    ExpectConsistent();
    ASSERT_TRUE(Open().Started());
}

TEST_F(DbCheckTest, WindowsCopyWithFoldersAndFilesInOtherLetterCase) {
    Db db = SoundDb();
    QDir(WorkDir()).mkpath(QStringLiteral("DATABASE"));
    const QString dir = WorkDir() + QStringLiteral("/DATABASE/");
    WriteFileBytes(dir + QStringLiteral("DATABASE.Q1"), db.q);
    db.i.chop(32);  // and a damaged index
    WriteFileBytes(dir + QStringLiteral("DATABASE.I1"), db.i);
    WriteFileBytes(dir + QStringLiteral("DATABASE.C1"), db.c);
    WriteFileBytes(dir + QStringLiteral("DATABASE.S1"), db.s1.toUtf8());
    // Guards the rest of the test: if the lookup did not find the capital-letter file, the check
    // would create a new database beside it.
    ASSERT_EQ(BaseFile(), dir + QStringLiteral("DATABASE.Q1"));
    EXPECT_EQ(Check(), qcrOk);
    EXPECT_EQ(ReadFileBytes(dir + QStringLiteral("DATABASE.I1")).size(), kBlocks * 32);
    // The suffix is added to the name as it is spelled on disk, and the backup holds the damaged
    // index of 11 records.
    EXPECT_EQ(ReadFileBytes(dir + QStringLiteral("DATABASE.I1.bak")), db.i);
    ExpectConsistent();
    ExpectKept(SoundDb(), {});
}

TEST_F(DbCheckTest, ManyFreeRecordsTriggerAFullRebuildThatDropsOnlyThem) {
    // 600 free blocks (base number 0, a sparse tail) behind the sound ones.
    Db db = SoundDb();
    Write(db);
    QFile q(BaseFile());
    ASSERT_TRUE(q.open(QIODevice::ReadWrite));
    // Growing the file by resize yields zero bytes without writing them, so 612 blocks, about 17
    // MB, take little time and disk space.
    ASSERT_TRUE(q.resize(qint64(kBlocks + 600) * 28056));
    q.close();
    QByteArray i = db.i;
    for (int k = kBlocks; k < kBlocks + 600; ++k) i += Record(qint64(k) * 28056, QByteArray(24, '\0'));
    WriteFileBytes(File(".i1"), i);
    // The sizes must be those of the grown files and their index, otherwise the check would also
    // find a corrected file in disagreement. QFile::size works on the closed file through its
    // name.
    WriteFileBytes(File(".c1"), GoldenCorrected(1, {}, q.size(), i.size()));
    QStringList lines;
    EXPECT_EQ(Check(&lines), qcrOk);
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("IndexBaseID0Count           = 600")));
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("Восстановление базы данных по методу 4 ...")));
    // The twelve sound blocks come out in their old order and at their old addresses, so the base
    // is byte for byte what it was before the free tail.
    EXPECT_EQ(Bytes(".q1"), db.q);
    ExpectConsistent();
    ExpectKept(db, {});
}

// The index rebuild marks blocks of unknown symbols free in the new index and
// never writes into the base file.
TEST_F(DbCheckTest, IndexRebuildLeavesTheBaseFileAlone) {
    Db db = SoundDb();
    // Symbol 3 owns every third block, so blocks 2, 5, 8 and 11 become unknown.
    db.s1 = QStringLiteral("[Main]\r\n1=EURUSD\r\n2=GBPUSD\r\n[Start]\r\nCheck=1\r\n");  // 3 unknown
    db.i.chop(32);
    Write(db);
    const QByteArray before = db.q;
    SetPrompter(nullptr);
    EXPECT_EQ(Check(), qcrOk);
    // 4 of 12 blocks unknown is above a quarter: the full rebuild follows and
    // sets them aside in the backup.
    EXPECT_EQ(ReadFileBytes(BaseFile() + QStringLiteral(".bak")), before);
}

TEST_F(DbCheckTest, AFullRebuildTheUserDefersOpensTheDatabaseUnchanged) {
    Db db = SoundDb();
    // Record 2 now says 56120 where its block starts at 56112.
    Misalign(db, 2);  // misaligned: full rebuild
    Write(db);
    prompter_.answers = {mrNo};
    QStringList lines;
    EXPECT_EQ(Check(&lines), qcrDeferred);
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("Восстановление базы данных отложено пользователем.")));
    EXPECT_EQ(Bytes(".q1"), db.q);
    EXPECT_EQ(Bytes(".i1"), db.i);
    EXPECT_TRUE(PrivateFolders().isEmpty());
    // A deferral is not a refusal to open: the engine starts on the damaged files as they are.
    ASSERT_TRUE(Open().Started());
}

TEST_F(DbCheckTest, ACancelledRepairLeavesTheOldFiles) {
    Db db = SoundDb();
    db.i.chop(32);
    Write(db);
    CancellingFactory factory;
    // The factory is a local object and only its address is handed over, so it has to be taken out
    // again before the test ends. Taking it out also lets the second check below run to
    // completion.
    SetProgressFactory(&factory);
    QStringList lines;
    EXPECT_EQ(Check(&lines), qcrCancelled);
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("Восстановление базы данных по методу 3 прервано пользователем.")));
    EXPECT_EQ(Bytes(".q1"), db.q);
    EXPECT_EQ(Bytes(".i1"), db.i);
    EXPECT_TRUE(PrivateFolders().isEmpty());
    SetProgressFactory(nullptr);
    EXPECT_EQ(Check(), qcrOk);
    ExpectKept(db, {});
}

TEST_F(DbCheckTest, TooLittleRoomStopsBeforeAnyFileIsTouched) {
    Db db = SoundDb();
    db.i.chop(32);
    Write(db);
    // 100 bytes is less than the 12 * 32 = 384 a new index needs.
    SetQBaseCheckFreeSpaceQuery([](const QString&) { return int64_t(100); });
    QStringList lines;
    EXPECT_EQ(Check(&lines), qcrStopped);
    EXPECT_EQ(Bytes(".q1"), db.q);
    EXPECT_EQ(Bytes(".i1"), db.i);
    ASSERT_EQ(prompter_.told.size(), 1);
    EXPECT_TRUE(prompter_.told[0].contains(QStringLiteral("не хватает свободного места")));
    EXPECT_TRUE(PrivateFolders().isEmpty());

    // Room only once the old backup of the index goes: it goes (by its exact
    // name; other backups stay) and the repair runs.
    WriteFileBytes(File(".i1") + QStringLiteral(".bak"), QByteArray(4000, 'x'));
    WriteFileBytes(File(".s1") + QStringLiteral(".bak"), QByteArray("keep"));
    // The answer stays at 384 bytes, exactly twelve records, whether or not a backup has been
    // deleted meanwhile.
    SetQBaseCheckFreeSpaceQuery([](const QString&) { return int64_t(kBlocks * 32); });
    lines.clear();
    EXPECT_EQ(Check(&lines), qcrOk);
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral("FreeSpaceVariant            = 102"))) << lines.join('\n').toStdString();
    EXPECT_EQ(ReadFileBytes(File(".s1") + QStringLiteral(".bak")), QByteArray("keep"));
    // The .bak is now the damaged index of this repair, 352 bytes, and no longer the 4000 bytes
    // written above.
    EXPECT_EQ(ReadFileBytes(File(".i1") + QStringLiteral(".bak")), db.i);
    ExpectConsistent();
}

TEST_F(DbCheckTest, AFullDiskDuringARepairLeavesTheOldFiles) {
    Db db = SoundDb();
    Misalign(db, 2);
    Write(db);
    // The hook returns the errno a write should fail with, or 0 to let it pass. Wrapping the name
    // in QByteArray compares the text; comparing two char pointers would compare addresses.
    SetQBaseFault([](const char* what) { return QByteArray(what) == "base file" ? ENOSPC : 0; });
    EXPECT_EQ(Check(), qcrFailed);
    SetQBaseFault(nullptr);
    EXPECT_EQ(Bytes(".q1"), db.q);
    EXPECT_EQ(Bytes(".i1"), db.i);
    EXPECT_TRUE(PrivateFolders().isEmpty());
    // With the hook gone the same damage is repaired, so the failed attempt left nothing behind
    // that stands in the way.
    EXPECT_EQ(Check(), qcrOk);
    ExpectKept(db, {});
}

// ---- Killed repairs ----

// Runs the check in a child process that dies (no clean-up of any kind) at
// its n-th repair step. True when the child reached that step.
bool KilledAtStep(const QString& baseFile, int n) {
    // The child gets its own copy of memory, so the step hook and its counter exist there only and
    // the parent's later checks run undisturbed.
    const pid_t pid = ::fork();
    if (pid == 0) {
        int count = 0;
        SetQBaseCheckStepHook([&](const char*) {
            // _exit skips destructors and exit handlers, so private folders and half-written files
            // stay as a sudden death leaves them. Code 42 tells this end apart from the 0 of a
            // repair that finished.
            if (++count == n) ::_exit(42);
        });
        TQBaseRecoverer r(baseFile);
        r.Run();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 42;
}

TEST_F(DbCheckTest, ARepairKilledAtAnyStepLeavesOpenableFiles) {
    struct Case {
        const char* name;
        std::function<void(Db&)> damage;
    };
    const Case cases[] = {
        {"index rebuild", [](Db& db) { db.i.chop(32); }},
        {"full rebuild", [](Db& db) { Misalign(db, 2); }},
        {"new corrected file", [](Db& db) { db.c.replace(0, 4, QByteArray(4, '\0')); }},
        {"new database", [](Db& db) { db.s1.clear(); }},
    };
    for (const Case& c : cases) {
        int reached = 0;
        // n grows until a child finishes before its n-th step, which ends the loop; 100 is only an
        // upper bound. Each round starts again from the same damaged files.
        for (int n = 1; n < 100; ++n) {
            SCOPED_TRACE(std::string(c.name) + " step " + std::to_string(n));
            QDir(Folder()).removeRecursively();
            Db db = SoundDb();
            c.damage(db);
            // The "new database" case has its BaseID text cleared, which here means writing no .s1
            // file at all.
            Write(db, !db.s1.isEmpty());
            if (!KilledAtStep(BaseFile(), n)) break;
            reached = n;
            // The next opening finds either the old files or the new ones.
            EXPECT_EQ(Check(), qcrOk);
            ExpectConsistent();
            // Without a BaseID file the outcome is an empty database, so there are no blocks to
            // look for and opening it is the whole test.
            if (!db.s1.isEmpty()) ExpectKept(SoundDb(), {});
            else ASSERT_TRUE(Open().Started());
            Close();
            // One broken step would bring the same failures at the steps after it, so the first is
            // enough.
            if (HasFailure()) return;
        }
        // Keeps the test from passing without having killed anything, for instance if the hook
        // were no longer called.
        EXPECT_GE(reached, 4) << c.name;
    }
}

TEST_F(DbCheckTest, AFullRebuildKilledAtRandomMomentsLosesNoSoundBlock) {
    // 300 blocks make about 8 MB, which gives the kill a fair chance to land in the middle of the
    // copying rather than before or after it.
    Db db = SoundDb(300);
    Misalign(db, 2);
    // The fixed seed repeats the delays, between 0 and 39999 microseconds, from run to run. Where
    // in the repair the kill lands still depends on the machine.
    std::mt19937 rnd(24);
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        QDir(Folder()).removeRecursively();
        Write(db);
        const pid_t pid = ::fork();
        if (pid == 0) {
            TQBaseRecoverer r(BaseFile());
            r.Run();
            ::_exit(0);
        }
        ::usleep(useconds_t(rnd() % 40000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_EQ(Check(), qcrOk);
        ExpectConsistent();
        const QByteArray q = Bytes(".q1");
        // Positions may differ after a rebuild, so whole blocks are compared as a set. A block cut
        // short or mixed with another would not be found.
        std::set<QByteArray> have;
        for (int b = 0; b < q.size() / 28056; ++b) have.insert(q.mid(b * 28056, 28056));
        for (const QByteArray& blk : db.blocks) EXPECT_TRUE(have.count(blk));
        if (HasFailure()) return;
    }
}

// ---- Maintenance ----

TEST_F(DbCheckTest, ForceMethodNoCheckLeavesTheDatabaseClosed) {
    Db db = SoundDb();
    // The text ends inside [Start], so the key belongs to that section.
    db.s1 += QStringLiteral("ForceMethod=2147483646\r\n");
    Write(db);
    QStringList lines;
    EXPECT_EQ(Check(&lines), qcrMaintenance);
    EXPECT_TRUE(lines.join('\n').contains(QStringLiteral(" *** Manual mode: check/recover disabled.")));
    EXPECT_FALSE(Open().Started());
}

TEST_F(DbCheckTest, MaintenanceScriptRunsEachStep) {
    Db db = SoundDb();
    db.i.chop(32);
    Write(db);
    // The order matters: the index is rebuilt by Method3, put in place by fmReplaceOldFiles, and
    // only then are its data read again. The last two entries are an unknown name and an empty
    // one; both must be logged and passed over without stopping the script.
    QStringList commands = {QStringLiteral("fmGetBaseFilesData_All"), QStringLiteral("fmScanBaseIDFile"), QStringLiteral("fmScanIndexFile"),
                            QStringLiteral("fmScanCorrectedFile"), QStringLiteral("fmNeededSpaceOnlyIndexSet_True"), QStringLiteral("fmCheckFreeSpace"),
                            QStringLiteral("fmDoRecover_Method3"), QStringLiteral("fmReplaceOldFiles"), QStringLiteral("fmGetBaseFilesData_Index"),
                            QStringLiteral("fmDoRecover_Method2"), QStringLiteral("no such command"), QString()};
    // Count is one more than the commands written, so the script also asks for a key that does not
    // exist.
    QString script = QStringLiteral("[Script]\r\nCount=%1\r\n").arg(commands.size() + 1);
    for (int k = 0; k < commands.size(); ++k) script += QStringLiteral("%1=%2\r\n").arg(k + 1).arg(commands[k]);
    WriteFileBytes(Folder() + QStringLiteral("/DBRScript.dbr"), script.toUtf8());
    QStringList lines;
    EXPECT_EQ(Check(&lines), qcrMaintenance);
    const QString all = lines.join('\n');
    EXPECT_TRUE(all.contains(QStringLiteral(" *** Manual mode: script DBRScript.dbr processing start.")));
    // The codes stand in the order of the commands above. The line end is part of the text
    // searched for, so that code 2 is not satisfied by the line for 2001.
    for (const char* code : {"1115", "1001", "1002", "1005", "2001", "1003", "3", "1004", "1102", "2", "2147483647", "0"})
        EXPECT_TRUE(all.contains(QStringLiteral(" *** Manual mode: call Method № ") + QLatin1String(code) + QLatin1Char('\n'))) << code;
    EXPECT_TRUE(all.contains(QStringLiteral("NeededSpaceOnlyIndex        = true")));
    // The damaged index had 352 bytes; 384 shows that the rebuilt one has been moved into place
    // and measured anew.
    EXPECT_TRUE(all.contains(QStringLiteral("IndexFileSize               = %1").arg(kBlocks * 32)));
    EXPECT_TRUE(all.contains(QStringLiteral(" *** Manual mode: script DBRScript.dbr processing end.")));
    ExpectConsistent();
    // The script stays in charge until it is removed or ignored.
    EXPECT_FALSE(Open().Started());
    Close();
    // The script file stays in the folder; this setting alone makes the check pass over it and
    // work in the usual way.
    TKVIniFile(File(".s1")).WriteInteger(QStringLiteral("Start"), QStringLiteral("ForceMethod"), fmIgnoreScriptFile);
    EXPECT_EQ(Check(), qcrOk);
    ExpectKept(SoundDb(), {});
}

TEST_F(DbCheckTest, ScriptCommandsByName) {
    // Names are matched without regard to letter case. A name without its suffix can still be
    // valid, as fmgetbasefilesdata is, while a method number that does not exist gives fmUnknown.
    EXPECT_EQ(ForceMethodCode(QStringLiteral("FMDORECOVER_METHOD4_CALL")), fmDoRecoverMethod4Call);
    EXPECT_EQ(ForceMethodCode(QStringLiteral("fmneededspaceonlyindexset_false")), fmNeededSpaceOnlyIndexSetFalse);
    EXPECT_EQ(ForceMethodCode(QStringLiteral("fmgetbasefilesdata")), fmGetBaseFilesDataNone);
    EXPECT_EQ(ForceMethodCode(QStringLiteral("fmNone")), fmNone);
    EXPECT_EQ(ForceMethodCode(QStringLiteral("fmdorecover_method7")), fmUnknown);
}

// A private folder left by an earlier repair: without its marker the
// originals are untouched and it goes (only its own files); with the marker
// its new files are moved into place.
TEST_F(DbCheckTest, LeftoversOfAnEarlierRepair) {
    Db db = SoundDb();
    Write(db);
    const QString unfinished = Folder() + QStringLiteral("/Database.repair.AbC123");
    QDir().mkpath(unfinished);
    // These 64 bytes are no valid index, so moving them into place by mistake would show at once
    // in the comparison below.
    WriteFileBytes(unfinished + QStringLiteral("/Database.i1"), QByteArray(64, 'x'));
    WriteFileBytes(unfinished + QStringLiteral("/notes.txt"), QByteArray("mine"));
    EXPECT_EQ(Check(), qcrOk);
    EXPECT_EQ(Bytes(".i1"), db.i);
    EXPECT_FALSE(QFileInfo::exists(unfinished + QStringLiteral("/Database.i1")));
    EXPECT_EQ(ReadFileBytes(unfinished + QStringLiteral("/notes.txt")), QByteArray("mine"));  // never removed by a mask
    QFile::remove(unfinished + QStringLiteral("/notes.txt"));
    // rmdir removes only an empty folder, hence the note goes first. The folder has to go because
    // ExpectConsistent reports each private folder still present.
    QDir().rmdir(unfinished);

    const QString ready = Folder() + QStringLiteral("/Database.repair.XyZ789");
    QDir().mkpath(ready);
    const QByteArray fresh = db.i;
    db.i.chop(32);
    // The index on disk is now one record short and the whole one waits in the private folder, as
    // if a repair had died between finishing its files and moving them.
    WriteFileBytes(File(".i1"), db.i);
    WriteFileBytes(ready + QStringLiteral("/Database.i1"), fresh);
    // The marker lists the destination of a finished file, one path per line, in the file system's
    // encoding. It is written after the new index, so a folder that has it is complete.
    WriteFileBytes(ready + QStringLiteral("/ready"), QFile::encodeName(File(".i1")) + '\n');
    EXPECT_EQ(Check(), qcrOk);
    EXPECT_EQ(Bytes(".i1"), fresh);
    // Finishing the old repair makes a backup just as an undisturbed one does: the short index is
    // kept, not overwritten.
    EXPECT_EQ(ReadFileBytes(File(".i1") + QStringLiteral(".bak")), db.i);
    ExpectConsistent();
}

}  // namespace
