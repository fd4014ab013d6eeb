// One history import format (FUZZ_IMPORT_FORMAT) parsed from hostile text.
// Every line is read, stored as a bar or rejected with a reason; the counts
// add up and every bar has a finite time and finite prices.

#include "fuzz_common.h"
#include "history/sr_QBaseImport.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A copy of exactly the input's bytes, so that a read past the end of
    // the text is caught (QByteArray keeps a terminating zero behind it).
    const QByteArray text = size ? QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)) : QByteArray();
    TImportParseOptions options;
    options.Format = TImportFormat(FUZZ_IMPORT_FORMAT);
    options.ChunkBars = 3;  // small chunks, so that runs are split often
    int64_t lastProgress = 0;
    options.Progress = [&](int64_t bytes) {
        FUZZ_CHECK(bytes >= lastProgress && bytes <= int64_t(size));
        lastProgress = bytes;
        return true;
    };
    TImportReport report;
    int64_t bars = 0;
    QStringList names;
    ParseImportText(
        text, options, report,
        [&](std::vector<RImportRun>&& runs) {
            for (const RImportRun& r : runs) {
                FUZZ_CHECK(!r.Bars.empty());
                for (const RImportBar& b : r.Bars) {
                    FUZZ_CHECK(std::isfinite(b.DT) && b.DT > 0);
                    FUZZ_CHECK(std::isfinite(b.O) && std::isfinite(b.H) && std::isfinite(b.L) && std::isfinite(b.C));
                }
                bars += int64_t(r.Bars.size());
            }
        },
        &names);
    FUZZ_CHECK(report.Rejected >= 0 && bars + report.Rejected <= report.LinesRead);
    int64_t reasons = 0;
    for (const auto& [reason, n] : report.Reasons) {
        FUZZ_CHECK(!reason.isEmpty() && n > 0);
        reasons += n;
    }
    FUZZ_CHECK(reasons == report.Rejected);
    FUZZ_CHECK(report.LinesRead <= int64_t(size) + 1);
    return 0;
}
