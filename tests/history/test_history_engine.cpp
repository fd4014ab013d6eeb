// The history engine: file layout, writing and deriving bars, base numbers,
// opening, saving, releasing and crash recovery.

#include "core/mn_IniFiles.h"
#include "history/sr_QBaseFiles.h"
#include "history/sr_QBaseFlush.h"
#include "support_history.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace {

class EngineTest : public HistoryTest {
protected:
    void SetUp() override {
        HistoryTest::SetUp();
        eur_ = AddSymbol(1, QStringLiteral("EURUSD"));
        gbp_ = AddSymbol(2, QStringLiteral("GBPUSD"));
    }
    QString File(const char* ext) const { return QBaseSiblingFile(BaseFile(), QString::fromLatin1(ext)); }
    QByteArray Bytes(const char* ext) const { return ReadFileBytes(File(ext)); }
    void WriteS1(const QString& text) {
        QDir().mkpath(QBaseFolder());
        WriteFileBytes(File(".s1"), text.toUtf8());
    }
    // A database written by the test's own writer.
    void WriteBase(const QByteArray& q, const QByteArray& i, const QByteArray& c, const QString& s1) {
        QDir().mkpath(QBaseFolder());
        WriteFileBytes(BaseFile(), q);
        WriteFileBytes(File(".i1"), i);
        WriteFileBytes(File(".c1"), c);
        WriteS1(s1);
    }
    Bar4 MemBar(int symbolID, double day, int index) {
        PldDay d = nullptr;
        if (!base_->FindDay(symbolID, day, false, d, true, true) || !d || !d->Data) return Bar4{-1, -1, -1, -1};
        const RBar& b = d->Data->bars[index];
        return Bar4{b.O, b.H, b.L, b.C};
    }
    TSymbol* eur_ = nullptr;
    TSymbol* gbp_ = nullptr;
};

const Bar4 kA{1.1f, 1.2f, 1.0f, 1.15f};
const Bar4 kB{1.3f, 1.35f, 1.25f, 1.3f};
const Bar4 kC{1.12f, 1.3f, 1.11f, 1.29f};
const std::string kS1 = "[Main]\r\n1=EURUSD\r\n[Start]\r\nCheck=1\r\n";

}  // namespace

TEST_F(EngineTest, NewEmptyDatabaseWhenFilesAreMissing) {
    TQBase& b = Open();
    ASSERT_TRUE(b.Started()) << owner_.errors.join('\n').toStdString();
    EXPECT_TRUE(QFileInfo(QBaseFolder()).fileName() == QStringLiteral("Database"));
    EXPECT_EQ(Bytes(".q1").size(), 0);
    EXPECT_EQ(Bytes(".i1").size(), 0);
    EXPECT_EQ(Bytes(".c1"), GoldenCorrected(1, {}, 0, 0));
    EXPECT_EQ(TKVIniFile(File(".s1")).ReadString(QStringLiteral("Start"), QStringLiteral("Start"), QString()), QStringLiteral("1"));
    Close();
    EXPECT_EQ(TKVIniFile(File(".s1")).ReadString(QStringLiteral("Start"), QStringLiteral("Start"), QString()), QStringLiteral("0"));
    EXPECT_TRUE(owner_.errors.isEmpty());
}

TEST_F(EngineTest, ExistingFolderFoundInAnyCase) {
    QDir(WorkDir()).mkdir(QStringLiteral("DATABASE"));
    EXPECT_EQ(QFileInfo(QBaseFolder()).fileName(), QStringLiteral("DATABASE"));
    WriteFileBytes(QBaseFolder() + QStringLiteral("/DATABASE.Q1"), QByteArray());
    EXPECT_EQ(QFileInfo(QBaseDefaultFile()).fileName(), QStringLiteral("DATABASE.Q1"));
}

TEST_F(EngineTest, GoldenBytesOfOneBar) {
    const double day = EncodeDate(2020, 1, 15);
    Open().Put(1, Dt(2020, 1, 15, 10, 1), kA[0], kA[1], kA[2], kA[3]);
    base_->SaveData(true);
    const QByteArray block = GoldenBlock(int(day), 1, {{600, kA}});
    EXPECT_EQ(Bytes(".q1"), block);
    EXPECT_EQ(Bytes(".i1"), GoldenIndexRecord(0, block));
    EXPECT_EQ(Bytes(".c1"), GoldenCorrected(1, {}, 28056, 32));
    TKVIniFile s1(File(".s1"));
    EXPECT_EQ(s1.ReadString(QStringLiteral("Main"), QStringLiteral("1"), QString()), QStringLiteral("EURUSD"));
    EXPECT_TRUE(owner_.errors.isEmpty()) << owner_.errors.join('\n').toStdString();
}

// A bar stamped 00:00 belongs to the day before; 00:01 is the first slot.
TEST_F(EngineTest, GoldenBytesOfMidnightAndTwoSymbols) {
    TQBase& b = Open();
    b.Put(1, Dt(2020, 1, 16, 0, 0), kA[0], kA[1], kA[2], kA[3]);  // creates the 16th, stores into the 15th
    b.Put(2, Dt(2020, 1, 15, 0, 1), kB[0], kB[1], kB[2], kB[3]);
    b.Put(1, Dt(2020, 1, 15, 0, 7), kC[0], kC[1], kC[2], kC[3]);
    b.SaveData(true);
    const int d15 = int(EncodeDate(2020, 1, 15));
    const QByteArray b0 = GoldenBlock(d15 + 1, 1, {});
    const QByteArray b1 = GoldenBlock(d15, 1, {{1439, kA}, {6, kC}});
    const QByteArray b2 = GoldenBlock(d15, 2, {{0, kB}});
    EXPECT_EQ(Bytes(".q1"), b0 + b1 + b2);
    EXPECT_EQ(Bytes(".i1"), GoldenIndexRecord(0, b0) + GoldenIndexRecord(28056, b1) + GoldenIndexRecord(56112, b2));
    EXPECT_EQ(Bytes(".c1"), GoldenCorrected(1, {}, 3 * 28056, 96));
    EXPECT_EQ(eur_->QBaseMin, d15);
    EXPECT_EQ(eur_->QBaseMax, d15 + 1);
    ExpectSound(BaseFile());
}

TEST_F(EngineTest, ReadsFilesOfTheIndependentWriter) {
    const int day = int(EncodeDate(2020, 1, 15));
    const QByteArray block = GoldenBlock(day, 1, {{600, kA}, {601, kC}});
    const std::vector<GoldenSpike> spikes = {{quint16(day - 36894), 2, day + 10.0 / 24}};
    WriteBase(block, GoldenIndexRecord(0, block), GoldenCorrected(1, spikes, 28056, 32), QString::fromStdString(kS1));
    TQBase& b = Open();
    ASSERT_TRUE(b.Started());
    ASSERT_EQ(b.CorrectedList().size(), 1u);
    EXPECT_EQ(b.CorrectedList()[0].Part, 2);
    struct Case {
        uint16_t type;
        std::vector<std::pair<double, Bar4>> bars;
    };
    const Bar4 five{kA[0], std::max(kA[1], kC[1]), std::min(kA[2], kC[2]), kC[3]};
    const Case cases[] = {
        {1, {{Dt(2020, 1, 15, 10, 1), kA}, {Dt(2020, 1, 15, 10, 2), kC}}},
        {2, {{Dt(2020, 1, 15, 10, 5), five}}},
        {3, {{Dt(2020, 1, 15, 11, 0), five}}},
        {4, {{double(day), five}}},
    };
    for (const Case& c : cases) {
        QGet g;
        ASSERT_TRUE(b.GetRequest(1, Dt(2020, 1, 14), Dt(2020, 1, 16), c.type, g));
        for (const auto& [dt, bar] : c.bars) {
            ASSERT_TRUE(b.Get(g, true)) << c.type;
            EXPECT_NEAR(g.BarDT, dt, 1e-9) << c.type;
            EXPECT_EQ((Bar4{g.o, g.h, g.l, g.c}), bar) << c.type;
        }
        EXPECT_FALSE(b.Get(g, true)) << c.type;
    }
    // Writing through the engine keeps the file readable by the writer's rules.
    b.Put(1, Dt(2020, 1, 15, 10, 3), kB[0], kB[1], kB[2], kB[3]);
    b.SaveData(true);
    EXPECT_EQ(Bytes(".q1"), GoldenBlock(day, 1, {{600, kA}, {601, kC}, {602, kB}}));
    EXPECT_EQ(Bytes(".c1"), GoldenCorrected(1, spikes, 28056, 32));
}

TEST_F(EngineTest, BarTypeFourNeverLoadsBlocks) {
    TQBase& b = Open();
    for (int d = 1; d <= 5; ++d) b.Put(1, Dt(2020, 1, d, 10, 1), kA[0], kA[1], kA[2], kA[3]);
    Close();
    TQBase& r = Open();
    QGet g;
    ASSERT_TRUE(r.GetRequest(1, Dt(2020, 1, 1), Dt(2020, 1, 6), 4, g));
    int n = 0;
    while (r.Get(g, true)) ++n;
    EXPECT_EQ(n, 5);
    EXPECT_EQ(r.LoadedCount(), 0u);
}

TEST_F(EngineTest, ZeroBarClearsTheMinute) {
    TQBase& b = Open();
    const double day = EncodeDate(2020, 1, 15);
    b.Put(1, Dt(2020, 1, 15, 10, 1), kA[0], kA[1], kA[2], kA[3]);
    b.Put(1, Dt(2020, 1, 15, 10, 3), kB[0], kB[1], kB[2], kB[3]);
    EXPECT_EQ(MemBar(1, day, kM5Offset + 120), (Bar4{kA[0], kB[1], kA[2], kB[3]}));
    b.Put(1, Dt(2020, 1, 15, 10, 3), 0, 0, 0, 0);
    EXPECT_EQ(MemBar(1, day, 602), (Bar4{0, 0, 0, 0}));
    EXPECT_EQ(MemBar(1, day, kM5Offset + 120), kA);
    b.Put(1, Dt(2020, 1, 15, 10, 1), 0, 0, 0, 0);
    EXPECT_EQ(MemBar(1, day, kM5Offset + 120)[0], 0.0f);  // empty five-minute bar
    EXPECT_EQ(MemBar(1, day, kMHOffset + 10)[0], 0.0f);
}

TEST_F(EngineTest, InvalidBarsAreRefused) {
    const Bar4 bad[] = {
        {1.2f, 1.1f, 1.3f, 1.2f},          // H < L
        {0.000005f, 0.000005f, 0.000005f, 0.000005f},
        {1000000.0f, 1000000.0f, 1000000.0f, 1000000.0f},
        {1.3f, 1.2f, 1.0f, 1.1f},          // O > H
        {1.1f, 1.2f, 1.0f, 0.9f},          // C < L
        {-1.0f, 1.2f, 1.0f, 1.1f},
    };
    TQBase& b = Open();
    const double day = EncodeDate(2020, 1, 15);
    for (const Bar4& x : bad) {
        owner_.logs.clear();
        b.Put(1, Dt(2020, 1, 15, 10, 1), x[0], x[1], x[2], x[3]);
        EXPECT_EQ(MemBar(1, day, 600), (Bar4{0, 0, 0, 0})) << x[0];
        ASSERT_FALSE(owner_.logs.isEmpty());
        EXPECT_TRUE(owner_.logs.last().startsWith(QStringLiteral("Бар не сохранен. Неправильные данные:   EURUSD    15.01.2020  10:01")))
            << owner_.logs.last().toStdString();
    }
}

TEST_F(EngineTest, DerivedBarsFollowEveryWrite) {
    TQBase& b = Open();
    const double day = EncodeDate(2020, 1, 15);
    std::map<int, Bar4> minutes;
    uint32_t seed = 7;
    for (int k = 0; k < 400; ++k) {
        seed = seed * 1103515245u + 12345u;
        const int slot = int(seed >> 8) % 1440;
        const float p = 1.0f + float((seed >> 4) % 1000) / 1000.0f;
        const Bar4 bar{p, p + 0.01f, p - 0.01f, p + 0.005f};
        minutes[slot] = bar;
        b.Put(1, day + (slot + 1) / 1440.0, bar[0], bar[1], bar[2], bar[3]);
    }
    b.SaveData(false);
    EXPECT_EQ(Bytes(".q1"), GoldenBlock(int(day), 1, minutes));
}

// Writes in any order, deletions (zero bars), a cleared day and blocks
// released and read back keep every derived bar equal to one computed from
// the minute bars.
TEST_F(EngineTest, DerivedBarsStayExactThroughDeletesAndReloads) {
    TQBase& b = Open();
    const double day = EncodeDate(2020, 1, 15);
    std::map<int, Bar4> minutes;
    uint32_t seed = 11;
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    auto aggregate = [](const std::map<int, Bar4>& m, int from, int to) -> std::optional<Bar4> {
        std::optional<Bar4> out;
        for (auto it = m.lower_bound(from); it != m.end() && it->first < to; ++it) {
            const Bar4& x = it->second;
            if (!out) out = x;
            else out = Bar4{(*out)[0], std::max((*out)[1], x[1]), std::min((*out)[2], x[2]), x[3]};
        }
        return out;
    };
    auto check = [&](int step) {
        PldDay d = nullptr;
        ASSERT_TRUE(b.FindDay(1, day + 0.5, false, d, true, true) && d && d->Data);
        for (int level = 0; level < 3; ++level) {
            const int width = level == 0 ? 5 : level == 1 ? 60 : 1440;
            const int count = 1440 / width;
            const int offset = level == 0 ? kM5Offset : level == 1 ? kMHOffset : -1;
            for (int k = 0; k < count; ++k) {
                const std::optional<Bar4> want = aggregate(minutes, k * width, (k + 1) * width);
                const Bar4 got = offset >= 0 ? Bar4{d->Data->bars[offset + k].O, d->Data->bars[offset + k].H, d->Data->bars[offset + k].L,
                                                    d->Data->bars[offset + k].C}
                                             : Bar4{d->Day.O, d->Day.H, d->Day.L, d->Day.C};
                if (want) ASSERT_EQ(got, *want) << "step " << step << " level " << level << " bar " << k;
                else ASSERT_EQ(got[0], 0.0f) << "step " << step << " level " << level << " bar " << k;  // only O is cleared
            }
        }
    };
    for (int step = 0; step < 1500; ++step) {
        // Mostly ascending minutes, with writes back in time and deletions.
        const uint32_t r = next();
        int slot = step < 700 ? step : int(r >> 8) % 1440;
        if (r % 7 == 0 && !minutes.empty()) slot = std::next(minutes.begin(), int((r >> 4) % minutes.size()))->first;
        if (r % 5 == 0) {
            minutes.erase(slot);
            b.Put(1, day + (slot + 1) / 1440.0, 0, 0, 0, 0);
        } else {
            const float p = 1.0f + float((r >> 4) % 1000) / 1000.0f;
            const Bar4 bar{p, p + 0.01f, p - 0.01f, p + 0.005f};
            minutes[slot] = bar;
            b.Put(1, day + (slot + 1) / 1440.0, bar[0], bar[1], bar[2], bar[3]);
        }
        if (step == 1000) {
            // A day cleared in memory starts over.
            PldDay d = nullptr;
            ASSERT_TRUE(b.FindDay(1, day + 0.5, false, d, true, false));
            b.ClearDay(d);
            minutes.clear();
        }
        if (step % 50 == 0 || (step > 1000 && step < 1010)) check(step);
        if (HasFatalFailure()) return;
        if (step % 300 == 299) {
            // Saved, released and read back from the file.
            b.SaveData(false);
            AccessTick += 10;
            b.Unload();
            ASSERT_EQ(b.LoadedCount(), 0u);
        }
    }
    check(1500);
}

TEST_F(EngineTest, BaseNumbers) {
    WriteS1(QStringLiteral("[Main]\r\n1=AAA\r\n2=BBB\r\n7=CCC\r\nx=DDD\r\n"));
    TQBase& b = Open();
    EXPECT_EQ(b.GetFreeID(QStringLiteral("bbb")), 2);
    EXPECT_EQ(b.GetFreeID(QStringLiteral("EURUSD")), 8);
    EXPECT_EQ(b.GetFreeID(QString()), -1);
    b.Put(1, Dt(2020, 1, 15, 10, 1), kA[0], kA[1], kA[2], kA[3]);
    EXPECT_EQ(b.BaseNumberOf(1), 8);
    EXPECT_EQ(TKVIniFile(File(".s1")).ReadString(QStringLiteral("Main"), QStringLiteral("8"), QString()), QStringLiteral("EURUSD"));
}

// A symbol deleted and added again (a new id, the same name) keeps its
// history: symbols of one upper-case name share one base number, and the
// BaseID file holds only its own sections.
TEST_F(EngineTest, TwinsShareOneBaseNumberAndHistory) {
    const double day = EncodeDate(2020, 1, 15);
    {
        TQBase& b = Open();
        b.Put(1, Dt(2020, 1, 15, 10, 1), kA[0], kA[1], kA[2], kA[3]);
        Close();
    }
    eur_->Deleted = true;
    TSymbol* twin = AddSymbol(3, QStringLiteral("eurusd"));
    TQBase& b = Open();
    EXPECT_EQ(b.BaseNumberOf(3), 1);
    EXPECT_EQ(b.BaseNumberOf(1), 1);
    EXPECT_EQ(twin->QBaseMin, int(day));  // the history belongs to the living twin
    EXPECT_EQ(MemBar(3, day, 600), kA);
    b.Put(3, Dt(2020, 1, 15, 10, 2), kB[0], kB[1], kB[2], kB[3]);
    b.Put(3, Dt(2020, 1, 16, 10, 1), kC[0], kC[1], kC[2], kC[3]);
    Close();
    const QByteArray q = Bytes(".q1");
    ASSERT_EQ(q.size(), 2 * 28056);
    EXPECT_EQ(q.left(28056), GoldenBlock(int(day), 1, {{600, kA}, {601, kB}}));
    EXPECT_EQ(q.mid(28056), GoldenBlock(int(day) + 1, 1, {{600, kC}}));
    TKVIniFile s1(File(".s1"));
    QStringList sections = s1.ReadSections();
    sections.sort();
    EXPECT_EQ(sections, (QStringList{QStringLiteral("Main"), QStringLiteral("Start")}));
    EXPECT_EQ(s1.ReadSection(QStringLiteral("Main")), QStringList{QStringLiteral("1")});
}

// A BaseID file written by the earlier build (a section "LocalID", a twin
// under a number of its own) opens; both numbers' days go to the symbol of
// the name, and the extra section is dropped by the first write.
TEST_F(EngineTest, BaseIDFileWithLocalIDSectionOpensAndLosesIt) {
    const int day = int(EncodeDate(2020, 1, 15));
    const QByteArray b1 = GoldenBlock(day, 1, {{600, kA}});
    const QByteArray b3 = GoldenBlock(day + 1, 3, {{600, kB}});
    WriteBase(b1 + b3, GoldenIndexRecord(0, b1) + GoldenIndexRecord(28056, b3), GoldenCorrected(1, {}, 2 * 28056, 64),
              QStringLiteral("[Main]\r\n1=EURUSD\r\n3=EURUSD\r\n[LocalID]\r\n1=1\r\n3=5\r\n[Start]\r\nCheck=1\r\n"));
    TQBase& b = Open();
    ASSERT_TRUE(b.Started());
    EXPECT_EQ(MemBar(1, day, 600), kA);
    EXPECT_EQ(MemBar(1, day + 1, 600), kB);
    EXPECT_EQ(b.BaseNumberOf(1), 1);
    EXPECT_FALSE(TKVIniFile(File(".s1")).SectionExists(QStringLiteral("LocalID")));
}

TEST_F(EngineTest, IndexRecordsAreCheckedBeforeUse) {
    const int day = int(EncodeDate(2020, 1, 15));
    const QByteArray block = GoldenBlock(day, 1, {{600, kA}});
    const QByteArray block9 = GoldenBlock(day, 9, {{600, kB}});
    AddSymbol(9, QStringLiteral("USDJPY"));
    // Records: a good one, one pointing inside a block, one past the end of
    // the file, one of a base number nobody knows.
    QByteArray index = GoldenIndexRecord(0, block);
    QByteArray bad1 = GoldenIndexRecord(100, block);
    QByteArray bad2 = GoldenIndexRecord(5 * 28056, block);
    index += bad1 + bad2 + GoldenIndexRecord(3 * 28056, block9) + QByteArray(20, '\x7f');
    WriteBase(block + block + block + block9, index, GoldenCorrected(1, {}, 4 * 28056, 4 * 32), QString::fromStdString(kS1));
    TQBase& b = Open();
    ASSERT_TRUE(b.Started());
    EXPECT_EQ(MemBar(1, day, 600), kA);
    EXPECT_EQ(GetSymbolByID(9)->QBaseMin, 0);  // base number 9 is not listed: ignored
    EXPECT_TRUE(owner_.errors.isEmpty()) << owner_.errors.join('\n').toStdString();
    // The database check rebuilt the index from the blocks before opening:
    // the block of the unknown base number is free in the new index only,
    // its block in the base file is left as it was.
    Close();
    const QByteArray i = Bytes(".i1");
    ASSERT_EQ(i.size(), 4 * 32);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(i.mid(k * 32, 32), GoldenIndexRecord(k * 28056, block)) << k;
    QByteArray free9 = GoldenIndexRecord(3 * 28056, block9);
    free9.replace(12, 4, QByteArray(4, '\0'));
    EXPECT_EQ(i.mid(96, 32), free9);
    EXPECT_EQ(Bytes(".q1").mid(3 * 28056), block9);
}

// An index record that names another record's block (here block 0) is
// damage: the database check rebuilds the index from the blocks, so the day
// comes back from its own block, and writing that day never lands in the
// block of another instrument.
TEST_F(EngineTest, IndexRecordPointingAtAnotherBlockIsNeverWrittenThrough) {
    const int day = int(EncodeDate(2020, 1, 15));
    const QByteArray eur = GoldenBlock(day, 1, {{600, kA}});
    const QByteArray gbp = GoldenBlock(day, 2, {{600, kB}});
    WriteBase(eur + gbp, GoldenIndexRecord(0, eur) + GoldenIndexRecord(0, gbp), GoldenCorrected(1, {}, 2 * 28056, 64),
              QStringLiteral("[Main]\r\n1=EURUSD\r\n2=GBPUSD\r\n[Start]\r\nCheck=1\r\n"));
    TQBase& b = Open();
    ASSERT_TRUE(b.Started());
    EXPECT_EQ(gbp_->QBaseMin, day);
    b.Put(2, Dt(2020, 1, 15, 10, 2), kC[0], kC[1], kC[2], kC[3]);
    b.SaveData(true);
    const QByteArray q = Bytes(".q1");
    EXPECT_EQ(q.left(28056), eur);  // EURUSD's block is untouched
    EXPECT_EQ(FileBar(q, 0, 601), (Bar4{0, 0, 0, 0}));
    PldDay d = nullptr;
    ASSERT_TRUE(b.FindDay(2, day + 0.5, false, d, true, true));
    EXPECT_EQ(d->Addr, 28056);
    EXPECT_EQ(FileBar(q, 28056, 600), kB);
    EXPECT_EQ(FileBar(q, 28056, 601), kC);
}

TEST_F(EngineTest, EmptyCorrectedFileOpensAsEmptyList) {
    const int day = int(EncodeDate(2020, 1, 15));
    const QByteArray block = GoldenBlock(day, 1, {{600, kA}});
    WriteBase(block, GoldenIndexRecord(0, block), QByteArray(), QString::fromStdString(kS1));
    TQBase& b = Open();
    ASSERT_TRUE(b.Started());
    EXPECT_EQ(b.CorrectedHeader().Version, 1);
    EXPECT_TRUE(b.CorrectedList().empty());
    Close();
    ExpectSound(BaseFile());
}

TEST_F(EngineTest, SpikeSumIsRecomputedOnEveryWrite) {
    const int day = int(EncodeDate(2020, 1, 15));
    const QByteArray block = GoldenBlock(day, 1, {{600, kA}});
    const std::vector<GoldenSpike> spikes = {{quint16(day - 36894), 8, day + 23.5 / 24}, {quint16(day - 36894), 1, day + 1.0 / 24}};
    WriteBase(block, GoldenIndexRecord(0, block), GoldenCorrected(1, spikes, 28056, 32, 999), QString::fromStdString(kS1));
    Open().SaveData(true);
    EXPECT_EQ(Bytes(".c1"), GoldenCorrected(1, spikes, 28056, 32));
}

TEST_F(EngineTest, BaseCheckRunsOnceAndRepairsSafely) {
    const int day = int(EncodeDate(2020, 1, 15));
    const Bar4 bad{1.3f, 1.2f, 1.0f, 1.1f};   // O > H
    const Bar4 bad2{1.1f, 1.2f, 1.05f, 1.0f};  // C < L
    const QByteArray block = GoldenBlock(day, 1, {{600, bad}, {700, bad2}});
    const QByteArray foreign = GoldenBlock(day, 2, {{600, bad}});  // base number 2 is not listed
    WriteBase(block + foreign, GoldenIndexRecord(0, block) + GoldenIndexRecord(28056, foreign), GoldenCorrected(1, {}, 2 * 28056, 64),
              QStringLiteral("[Main]\r\n1=EURUSD\r\n"));
    TQBase& b = Open();
    ASSERT_TRUE(b.Started());
    EXPECT_EQ(MemBar(1, day, 600), (Bar4{1.3f, 1.3f, 1.0f, 1.1f}));
    EXPECT_EQ(MemBar(1, day, 700), (Bar4{1.1f, 1.2f, 1.0f, 1.0f}));
    EXPECT_TRUE(owner_.logs.join('\n').contains(QStringLiteral("EURUSD 15.01.2020 10:01:00 O(1.30000) > H(1.20000)")))
        << owner_.logs.join('\n').toStdString();
    EXPECT_TRUE(owner_.logs.join('\n').contains(QStringLiteral("C(1.00000) < L(1.05000)")));
    EXPECT_EQ(b.SymbolOfBaseNumber(2), 0);
    Close();
    const QByteArray q = Bytes(".q1");
    EXPECT_EQ(FileBar(q, 0, 600), (Bar4{1.3f, 1.3f, 1.0f, 1.1f}));
    // Base number 2 is not listed: the database check set its block aside
    // (kept in the backup) and symbol 2's id is never taken for it.
    EXPECT_EQ(q.size(), 28056);
    EXPECT_EQ(ReadFileBytes(BaseFile() + QStringLiteral(".bak")).mid(28056), foreign);
    EXPECT_TRUE(TKVIniFile(File(".s1")).ReadBool(QStringLiteral("Start"), QStringLiteral("Check"), false));
    // Once checked, later openings leave bars alone.
    QByteArray again = q;
    again.replace(0, 28056, GoldenBlock(day, 1, {{600, bad}}));
    WriteFileBytes(BaseFile(), again);
    Open();
    EXPECT_EQ(MemBar(1, day, 600), bad);
}

// Bars whose high and low are swapped are repaired by the check's rules,
// the swap included, not flattened; a bar the rules leave invalid spans its
// four prices.
TEST_F(EngineTest, BaseCheckRepairsSwappedHighAndLow) {
    const int day = int(EncodeDate(2020, 1, 15));
    const Bar4 swapped{1.25f, 1.20f, 1.30f, 1.25f};
    const Bar4 swapped2{1.22f, 1.20f, 1.30f, 1.28f};
    const Bar4 wild{1.35f, 1.20f, 1.30f, 1.10f};  // open above and close below both
    const QByteArray block = GoldenBlock(day, 1, {{600, swapped}, {601, swapped2}, {602, wild}});
    WriteBase(block, GoldenIndexRecord(0, block), GoldenCorrected(1, {}, 28056, 32), QStringLiteral("[Main]\r\n1=EURUSD\r\n"));
    TQBase& b = Open();
    ASSERT_TRUE(b.Started());
    EXPECT_EQ(MemBar(1, day, 600), (Bar4{1.25f, 1.30f, 1.20f, 1.25f}));
    EXPECT_EQ(MemBar(1, day, 601), (Bar4{1.22f, 1.30f, 1.20f, 1.28f}));
    EXPECT_EQ(MemBar(1, day, 602), (Bar4{1.35f, 1.35f, 1.10f, 1.10f}));
    EXPECT_TRUE(owner_.logs.join('\n').contains(QStringLiteral("L(1.30000) > H(1.20000)"))) << owner_.logs.join('\n').toStdString();
}

TEST_F(EngineTest, SecondOpeningIsRefusedWhileLocked) {
    ASSERT_TRUE(Open().Started());
    TestOwner other;
    TQBase second(BaseFile(), &other);
    EXPECT_FALSE(second.Started());
    ASSERT_FALSE(other.errors.isEmpty());
    EXPECT_TRUE(other.errors[0].startsWith(QStringLiteral("QBase.Create: ")));
}

TEST_F(EngineTest, UnloadKeepsChangedAndTodaysBlocks) {
    TQBase& b = Open();
    b.Put(1, Dt(2020, 1, 15, 10, 1), kA[0], kA[1], kA[2], kA[3]);
    b.Put(1, Dt(2020, 6, 15, 10, 1), kA[0], kA[1], kA[2], kA[3]);  // today
    AccessTick += 5;
    b.Unload();
    EXPECT_EQ(b.LoadedCount(), 2u);  // both changed
    b.SaveData(false);
    b.Unload();
    EXPECT_EQ(b.LoadedCount(), 1u);  // today's block stays
    PldDay d = nullptr;
    ASSERT_TRUE(b.FindDay(1, Dt(2020, 1, 15), false, d, true, true));
    AccessTick += 2;
    b.Unload();
    EXPECT_EQ(b.LoadedCount(), 2u);  // used two ticks ago
    AccessTick += 1;
    b.Unload();
    EXPECT_EQ(b.LoadedCount(), 1u);
}

// Reading old days read-only releases them as the cursor moves on, but never
// a block with unsaved changes.
TEST_F(EngineTest, ReadsNeverDropUnsavedChanges) {
    TQBase& b = Open();
    b.Put(1, Dt(2019, 1, 10, 10, 1), kA[0], kA[1], kA[2], kA[3]);
    b.Put(1, Dt(2019, 1, 11, 10, 1), kA[0], kA[1], kA[2], kA[3]);
    b.SaveData(false);
    b.Put(1, Dt(2019, 1, 10, 10, 2), kB[0], kB[1], kB[2], kB[3]);  // unsaved
    for (int pass = 0; pass < 2; ++pass) {
        QGet g;
        ASSERT_TRUE(b.GetRequest(1, Dt(2019, 1, 9), Dt(2019, 1, 12), 1, g));
        int n = 0;
        while (b.Get(g, true)) ++n;
        EXPECT_EQ(n, 3);
    }
    EXPECT_EQ(b.UnsavedCount(), 1u);
    b.SaveData(false);
    EXPECT_EQ(FileBar(Bytes(".q1"), 0, 601), kB);
}

TEST_F(EngineTest, NestedSaveRunsAnotherPass) {
    struct Reentrant : TestOwner {
        TQBase* base = nullptr;
        int calls = 0;
        void Eo(const QString& t) override {
            TestOwner::Eo(t);
            if (base && calls++ == 0) {
                base->Put(1, Dt(2020, 1, 16, 10, 1), kB[0], kB[1], kB[2], kB[3]);
                base->SaveData(false);  // returns at once; the running save goes again
            }
        }
    } owner;
    TQBase b(BaseFile(), &owner);
    ASSERT_TRUE(b.Started());
    owner.base = &b;
    b.Put(1, Dt(2020, 1, 15, 10, 1), kA[0], kA[1], kA[2], kA[3]);
    // The corrected file cannot be replaced while a folder sits on its temporary name.
    ASSERT_TRUE(QDir().mkpath(File(".c1") + QStringLiteral(".tmp")));
    b.SaveData(false);
    EXPECT_GE(owner.calls, 1);
    EXPECT_EQ(b.UnsavedCount(), 0u);
    const QByteArray q = ReadFileBytes(BaseFile());
    ASSERT_EQ(q.size(), 2 * 28056);
    EXPECT_EQ(FileBar(q, 28056, 600), kB);
    QDir().rmdir(File(".c1") + QStringLiteral(".tmp"));
}

TEST_F(EngineTest, FailedDayCreationLeavesNoDay) {
    WriteS1(QStringLiteral("[Main]\r\n5000=ZZZ\r\n"));
    TQBase& b = Open();
    b.Put(1, Dt(2020, 1, 15, 10, 1), kA[0], kA[1], kA[2], kA[3]);
    EXPECT_TRUE(owner_.errors.join('\n').contains(QStringLiteral("Не найден LocalID для символа EURUSD, SymbolID: 1")))
        << owner_.errors.join('\n').toStdString();
    EXPECT_EQ(eur_->DayList.Get(int(EncodeDate(2020, 1, 15))), nullptr);
    EXPECT_EQ(eur_->QBaseMin, 0);
    b.SaveData(true);
    EXPECT_EQ(Bytes(".q1").size(), 0);
    EXPECT_EQ(b.UnsavedCount(), 0u);
}

TEST_F(EngineTest, DayCreationCutShortIsUndone) {
    Open().Put(1, Dt(2020, 1, 15, 10, 1), kA[0], kA[1], kA[2], kA[3]);
    Close();
    const QByteArray q = Bytes(".q1");
    const QByteArray i = Bytes(".i1");
    struct Case {
        const char* what;
        QByteArray q, i;
        qint64 qSize;
    };
    const QByteArray empty = GoldenBlock(int(EncodeDate(2020, 1, 16)), 1, {});
    const Case cases[] = {
        {"part of a header", q + empty.left(100), i, 28056},
        {"block without index record", q + empty, i, 28056},
        {"block and record, sizes not yet recorded", q + empty, i + GoldenIndexRecord(28056, empty), 2 * 28056},
    };
    for (const Case& c : cases) {
        WriteFileBytes(BaseFile(), c.q);
        WriteFileBytes(File(".i1"), c.i);
        owner_.errors.clear();
        ASSERT_TRUE(Open().Started()) << c.what;
        Close();
        EXPECT_TRUE(owner_.errors.isEmpty()) << c.what;
        EXPECT_EQ(Bytes(".q1").size(), c.qSize) << c.what;
        ExpectSound(BaseFile());
        EXPECT_EQ(FileBar(Bytes(".q1"), 0, 600), kA) << c.what;
    }
}

TEST_F(EngineTest, JournalBringsIndexInLine) {
    Open().Put(1, Dt(2020, 1, 15, 10, 1), kA[0], kA[1], kA[2], kA[3]);
    Close();
    // A save pass cut short after writing the block but not its index record.
    QByteArray q = Bytes(".q1");
    const QByteArray newer = GoldenBlock(int(EncodeDate(2020, 1, 15)), 1, {{600, kA}, {601, kB}});
    q.replace(0, 28056, newer);
    WriteFileBytes(BaseFile(), q);
    QByteArray journal;
    QDataStream ds(&journal, QIODevice::WriteOnly);
    ds.setByteOrder(QDataStream::LittleEndian);
    ds << qint64(1) << qint64(0);
    WriteFileBytes(QFileInfo(BaseFile()).path() + QStringLiteral("/Database.j1"), journal);
    ASSERT_TRUE(Open().Started());
    Close();
    ExpectSound(BaseFile());
    EXPECT_EQ(Bytes(".i1"), GoldenIndexRecord(0, newer));
}

TEST_F(EngineTest, MissingBaseIDFileStartsNewDatabaseWithBackups) {
    Open().Put(1, Dt(2020, 1, 15, 10, 1), kA[0], kA[1], kA[2], kA[3]);
    Close();
    QFile::remove(File(".s1"));
    ASSERT_TRUE(Open().Started());
    EXPECT_EQ(Bytes(".q1").size(), 0);
    EXPECT_EQ(ReadFileBytes(BaseFile() + QStringLiteral(".bak")).size(), 28056);
    EXPECT_EQ(eur_->QBaseMin, 0);
}

TEST_F(EngineTest, CorrectedListTakesTheCoveredSpikes) {
    TQBase& b = Open();
    const int day = int(EncodeDate(2020, 1, 15));  // a Wednesday
    const uint16_t d = uint16_t(day - 36894);
    std::vector<RBlock> spikes = {
        {d, 1, day + 3.0 / 24},  {d, 2, day + 10.0 / 24}, {d, 2, day + 15.0 / 24},
        {uint16_t(d + 1), 2, day + 1 + 10.0 / 24},
        {uint16_t(d + 3), 1, day + 3 + 1.0 / 24},  // a Saturday: dropped from the list
    };
    // A file of part 2 up to 12:00 covers the 10:00 spike only.
    b.CorrectedListUpdate(spikes, day, 2, day + 12.0 / 24, false);
    EXPECT_EQ(spikes.size(), 4u);
    ASSERT_EQ(b.CorrectedList().size(), 1u);
    EXPECT_EQ(b.CorrectedList()[0], (RBlock{d, 2, day + 10.0 / 24}));
    // The whole day takes every spike of the day; same day and part replace.
    b.CorrectedListUpdate(spikes, day, 8, day + 23.0 / 24, false);
    ASSERT_EQ(b.CorrectedList().size(), 2u);
    EXPECT_EQ(b.CorrectedList()[0], (RBlock{d, 2, day + 15.0 / 24}));
    EXPECT_EQ(b.CorrectedList()[1], (RBlock{d, 1, day + 3.0 / 24}));
    b.SaveData(false);
    EXPECT_EQ(Bytes(".c1"), GoldenCorrected(1, {{d, 2, day + 15.0 / 24}, {d, 1, day + 3.0 / 24}}, 0, 0));
}

// The flush to the disk runs behind the save pass: the pass has written
// everything (a second reader sees it at once), the flusher merges the passes
// that queue up behind it, and its errors reach the service log.
TEST_F(EngineTest, SavePassesAreFlushedInTheBackground) {
    TQBase& b = Open();
    for (int m = 1; m <= 20; ++m) {
        b.Put(1, Dt(2020, 1, 15, 10, m), kA[0], kA[1], kA[2], kA[3]);
        b.SaveData(false);
        EXPECT_EQ(FileBar(ReadFileBytes(BaseFile()), 0, 599 + m), kA) << m;
    }
    b.WaitFlushed();
    EXPECT_GE(b.FlushesRun(), 1);
    EXPECT_LE(b.FlushesRun(), 20);
    EXPECT_TRUE(owner_.errors.isEmpty()) << owner_.errors.join(QLatin1Char('\n')).toStdString();
}

namespace {
// The fault-injecting file layer of the tests: fails the writes and flushes
// whose target is named in `failing`, and records every one asked for.
struct FaultLayer {
    static inline QStringList failing;
    static inline QStringList seen;
    static inline std::mutex mu;
    static int Fault(const char* what) {
        std::lock_guard<std::mutex> lock(mu);
        seen << QString::fromLatin1(what);
        return failing.contains(QString::fromLatin1(what)) ? ENOSPC : 0;
    }
    FaultLayer() {
        failing.clear();
        seen.clear();
        SetQBaseFault(&Fault);
    }
    ~FaultLayer() { SetQBaseFault(nullptr); }
    QStringList Seen() {
        std::lock_guard<std::mutex> lock(mu);
        return seen;
    }
};
}  // namespace

// A save pass whose journal cannot be written (a full disk) leaves every
// unsaved day queued and reports the error; the next pass saves them.
TEST_F(EngineTest, FailedJournalWriteKeepsTheDaysQueued) {
    for (const char* target : {"journal", "journal sync"}) {
        SCOPED_TRACE(target);
        TQBase& b = Open();
        b.Put(1, Dt(2020, 1, 15, 10, 1), kA[0], kA[1], kA[2], kA[3]);
        b.Put(2, Dt(2020, 1, 16, 10, 1), kB[0], kB[1], kB[2], kB[3]);
        b.SaveData(false);
        b.Put(1, Dt(2020, 1, 15, 10, 2), kC[0], kC[1], kC[2], kC[3]);
        b.Put(2, Dt(2020, 1, 16, 10, 2), kC[0], kC[1], kC[2], kC[3]);
        b.WaitFlushed();
        {
            FaultLayer fault;
            FaultLayer::failing << QString::fromLatin1(target);
            owner_.errors.clear();
            b.SaveData(false);
            ASSERT_EQ(owner_.errors.size(), 1);
            EXPECT_TRUE(owner_.errors[0].startsWith(QStringLiteral("QBase.SaveData: "))) << owner_.errors[0].toStdString();
            EXPECT_EQ(b.UnsavedCount(), 2u);
            EXPECT_EQ(FileBar(Bytes(".q1"), 0, 601), (Bar4{0, 0, 0, 0}));
        }
        b.SaveData(false);  // the disk has room again
        EXPECT_EQ(b.UnsavedCount(), 0u);
        Close();  // nothing is lost at close
        const QByteArray q = Bytes(".q1");
        EXPECT_EQ(FileBar(q, 0, 601), kC);
        EXPECT_EQ(FileBar(q, 28056, 601), kC);
        ExpectSound(BaseFile());
        QFile::remove(BaseFile());
        QFile::remove(File(".i1"));
        QFile::remove(File(".c1"));
        QFile::remove(File(".s1"));
    }
}

// With synced writes, the journal is on the disk before the blocks it names
// are written, the corrected file's rename is flushed with its folder, and
// the journal is cleared only after the blocks are flushed.
TEST_F(EngineTest, JournalAndRenamesReachTheDiskInOrder) {
    TQBase& b = Open();
    b.Put(1, Dt(2020, 1, 15, 10, 1), kA[0], kA[1], kA[2], kA[3]);
    b.WaitFlushed();
    FaultLayer fault;
    b.Put(1, Dt(2020, 1, 15, 10, 2), kB[0], kB[1], kB[2], kB[3]);
    b.SaveData(true);
    b.WaitFlushed();
    const QStringList seen = fault.Seen();
    const qsizetype journal = seen.indexOf(QStringLiteral("journal"));
    const qsizetype journalSync = seen.indexOf(QStringLiteral("journal sync"));
    const qsizetype block = seen.indexOf(QStringLiteral("base file"));
    ASSERT_GE(journal, 0) << seen.join(' ').toStdString();
    EXPECT_LT(journal, journalSync) << seen.join(' ').toStdString();
    EXPECT_LT(journalSync, block) << seen.join(' ').toStdString();
    // The flusher: blocks and index flushed, then the journal cleared.
    const qsizetype baseSync = seen.lastIndexOf(QStringLiteral("base file"));
    EXPECT_GT(seen.lastIndexOf(QStringLiteral("journal")), baseSync) << seen.join(' ').toStdString();
    EXPECT_GE(seen.indexOf(QStringLiteral("folder sync")), 0) << seen.join(' ').toStdString();
    QByteArray j = ReadFileBytes(QFileInfo(BaseFile()).path() + QStringLiteral("/Database.j1"));
    ASSERT_GE(j.size(), 8);
    EXPECT_EQ(j.left(8), QByteArray(8, '\0'));
}

TEST(QBaseFlusher, ReportsWhatItCouldNotFlush) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("q")));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    {
        TQBaseFlusher f(fd, fd, dir.filePath(QStringLiteral("missing.c1")));
        f.Submit(true, false);
        f.Drain();
        EXPECT_TRUE(f.TakeErrors().isEmpty());
        f.Submit(false, true);
        f.Drain();
        const QStringList errors = f.TakeErrors();
        ASSERT_EQ(errors.size(), 1);
        EXPECT_TRUE(errors[0].contains(QStringLiteral("missing.c1"))) << errors[0].toStdString();
        EXPECT_EQ(f.JobsRun(), 2);
        // Submitted work is finished before the flusher goes.
        f.Submit(true, false);
    }
    ::close(fd);
}
