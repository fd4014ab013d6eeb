#pragma once
// Shared pieces of the history tests: a fixture with symbols and a virtual
// clock, an engine owner that records what it is told, and a small writer of
// database files that is independent of the engine's own serialisation.

#include "core/mn_Config.h"
#include "core/mn_Const.h"
#include "core/mn_Time.h"
#include "history/sr_QBaseHistory.h"
#include "history/sr_QBaseObject.h"
#include "platform/pf_VirtualClock.h"
#include "rv_test.h"

#include <QByteArray>
#include <QStringList>
#include <array>
#include <map>
#include <memory>
#include <optional>

class TestOwner : public TQBaseOwner {
public:
    QStringList logs, debug, errors;
    std::optional<RCachedBar> cache;
    void lg(const QString& t) override { logs << t; }
    void lgd(const QString& t) override { debug << t; }
    void Eo(const QString& t) override { errors << t; }
    bool CachedBar(int, RCachedBar& bar) override {
        if (!cache) return false;
        bar = *cache;
        return true;
    }
};

class HistoryTest : public WorkDirTest {
protected:
    void SetUp() override;
    void TearDown() override;
    TSymbol* AddSymbol(int id, const QString& name);
    QString BaseFile() const { return QBaseDefaultFile(); }
    TQBase& Open();
    void Close() { base_.reset(); }
    std::unique_ptr<pf::ScopedVirtualClock> clock_;
    std::unique_ptr<TQBase> base_;
    TestOwner owner_;
};

using Bar4 = std::array<float, 4>;

// Bytes of one block: the day header and the bar block with the five-minute,
// hour and daily bars derived from the given minute bars (slot -> bar).
QByteArray GoldenBlock(int day, int baseID, const std::map<int, Bar4>& minutes);
QByteArray GoldenIndexRecord(qint64 addr, const QByteArray& block);
struct GoldenSpike {
    quint16 Day;
    quint8 Part;
    double DT;
};
QByteArray GoldenCorrected(qint32 version, const std::vector<GoldenSpike>& list, qint64 baseSize, qint64 indexSize, qint64 sum = -1);

// Minute slot -> bar of a stored block as read straight from the base file.
Bar4 FileBar(const QByteArray& base, qint64 addr, int barIndex);

double Dt(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0, int ms = 0);

// Checks that the files of a base agree with each other: whole blocks, one
// index record per block at its own address with the block's header, and
// a corrected file whose sizes and sum match.
void ExpectSound(const QString& baseFile);
