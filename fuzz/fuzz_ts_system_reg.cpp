// The Wine registry text that names the trading platform: whatever it holds,
// the result is empty or a Windows path to "OrPlat.exe", and its Unix form
// never climbs out of the drive.

#include "fuzz_common.h"
#include "outputs/sr_TSParse.h"
#include "platform/pf_Wine.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzz::InitApp(argc, argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray body(reinterpret_cast<const char*>(data), qsizetype(size));
    const QString exe = TSPlatformExeFromSystemReg(body);
    if (exe.isEmpty()) return 0;
    FUZZ_CHECK(exe.endsWith(QLatin1String("\\OrPlat.exe")));
    const QString local = pf::WinePathToUnix(exe);
    FUZZ_CHECK(local.isEmpty() || !local.split(QLatin1Char('/')).contains(QLatin1String("..")));
    return 0;
}
