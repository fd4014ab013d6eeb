// The reader of `wine reg query` output on hostile bytes, and the Windows
// path mapping on the values it returns. Promises: every value belongs to a
// key line, carries a REG_ type, and a mapped path never climbs out of the
// prefix's drive with "..".

#include "fuzz_common.h"
#include "platform/pf_Wine.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    qputenv("WINEPREFIX", "/fuzz/prefix");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const std::vector<pf::WineRegValue> values = pf::ParseRegQueryOutput(bytes);
    for (const pf::WineRegValue& v : values) {
        FUZZ_CHECK(v.Key.startsWith(QLatin1String("HKEY_"), Qt::CaseInsensitive));
        FUZZ_CHECK(v.Type.startsWith(QLatin1String("REG_")));
        FUZZ_CHECK(!v.Data.contains(QLatin1Char('\n')));
        const QString unix = pf::WinePathToUnix(v.Data);
        if (!unix.isEmpty()) {
            FUZZ_CHECK(!unix.split(QLatin1Char('/')).contains(QStringLiteral("..")));
            FUZZ_CHECK(unix.startsWith(QLatin1Char('/')));
        }
    }
    return 0;
}
