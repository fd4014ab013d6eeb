// The readers of existing TradeStation text files (outside programs may have
// changed them): the start trimming's plan and the end cleaning's plan. Any
// bytes give a plan inside the file, the trimming keeps a bar line no older
// than the first required stamp, and the end cleaning decides the same from
// a piece of the end as from the whole file.

#include "fuzz_common.h"
#include "history/sr_QBaseAsciiFormat.h"

#include <QBuffer>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    // The first byte chooses the interval and whether an import start (dt1) applies.
    static const int intervals[] = {1, 2, 5, 60, 240, -1, -2, -3};
    const int interval = intervals[data[0] & 7];
    const bool withDt1 = (data[0] & 8) != 0;
    QByteArray file(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const double Dt = 45358.0;  // 2024-03-07
    const int64_t dt1 = withDt1 ? ascii::ToMinutes(Dt + 2) : 0;

    {
        QBuffer b(&file);
        b.open(QIODevice::ReadOnly);
        const ascii::TTrimPlan p = ascii::PlanTrim(b, Dt, interval);
        FUZZ_CHECK(p.From >= 0 && p.From <= file.size());
        if (p.kind == ascii::TTrimPlan::CopyFrom) {
            FUZZ_CHECK(p.Dropped > 0);
            QByteArray line = file.mid(p.From);
            const qsizetype nl = line.indexOf('\n');
            if (nl >= 0) line.truncate(nl);
            const bool timeColumn = p.Header.contains("Time");
            FUZZ_CHECK(ascii::ReadTradeStationStamp(line, timeColumn, interval, false) >= p.E);
        }
        if (p.kind == ascii::TTrimPlan::Delete) FUZZ_CHECK(p.Dropped > 0);
    }

    const QByteArray header = ascii::FirstLine(file);
    const ascii::TTailPlan whole = ascii::PlanTail(header, file, 0, interval, dt1);
    FUZZ_CHECK(!whole.NeedMore);
    FUZZ_CHECK(whole.Keep >= 0 && whole.Keep <= file.size());
    if (!whole.Emptied) FUZZ_CHECK(whole.R != 0 && whole.Keep > 0);
    // A piece of the end decides the same, or asks for more.
    for (qsizetype piece : {qsizetype(64), qsizetype(200), file.size() / 2}) {
        if (piece <= 0 || piece >= file.size()) continue;
        const int64_t offset = file.size() - piece;
        const ascii::TTailPlan part = ascii::PlanTail(header, file.mid(offset), offset, interval, dt1);
        if (part.NeedMore) continue;
        FUZZ_CHECK(!whole.Emptied);
        FUZZ_CHECK(part.Keep == whole.Keep);
        FUZZ_CHECK(part.R == whole.R);
    }
    return 0;
}
