#include "portal/sr_PortalGS.h"

#include "platform/pf_RegistryStore.h"
#include "portal/sr_PortalSetup.h"

#include <QHostAddress>
#include <QStringList>
#include <vector>

const QString TPortalGS::kConfigKey = QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Zodezura\\Ravovazid\\GsConfig");
const QString TPortalGS::kHostValue = QStringLiteral("HOST_ADDRESS");
const QString TPortalGS::kTypeValue = QStringLiteral("CONNECTION_TYPE");
const QString TPortalGS::kLocalAddress = QStringLiteral("127.0.0.1");

namespace {
QString g_storePath;

bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isAsciiLetter(QChar c) {
    return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z'));
}

// Four decimal numbers 0..255 separated by dots, without leading zeros (a
// leading zero means octal to some resolvers).
bool isDottedIPv4(const QString& s) {
    const QStringList parts = s.split(QLatin1Char('.'));
    if (parts.size() != 4) return false;
    for (const QString& p : parts) {
        if (p.isEmpty() || p.size() > 3) return false;
        for (QChar c : p)
            if (!isDigit(c)) return false;
        if (p.size() > 1 && p.front() == QLatin1Char('0')) return false;
        if (p.toInt() > 255) return false;
    }
    return true;
}

// An IPv6 address in text form; no zone index.
bool isIPv6(const QString& s) {
    if (!s.contains(QLatin1Char(':')) || s.size() > 45) return false;
    for (QChar c : s)
        if (!isDigit(c) && !(c >= QLatin1Char('a') && c <= QLatin1Char('f')) &&
            !(c >= QLatin1Char('A') && c <= QLatin1Char('F')) && c != QLatin1Char(':') && c != QLatin1Char('.'))
            return false;
    QHostAddress a;
    return a.setAddress(s) && a.protocol() == QAbstractSocket::IPv6Protocol;
}

bool isHostName(const QString& s) {
    if (s.isEmpty() || s.size() > 253) return false;
    const QStringList labels = s.split(QLatin1Char('.'));
    for (const QString& l : labels) {
        if (l.isEmpty() || l.size() > 63) return false;
        if (l.front() == QLatin1Char('-') || l.back() == QLatin1Char('-')) return false;
        for (QChar c : l)
            if (!isAsciiLetter(c) && !isDigit(c) && c != QLatin1Char('-')) return false;
    }
    // "10.0.0.300" or "10.1" are mistyped IPv4 addresses, not names.
    bool allDigits = true;
    for (QChar c : labels.back()) allDigits = allDigits && isDigit(c);
    return !allDigits;
}

using Step = std::function<void(std::function<void(const QString& error)> next)>;

// Runs the steps one after another; the first error ends the run.
void runSteps(std::shared_ptr<std::vector<Step>> steps, size_t i, std::weak_ptr<bool> alive,
              std::function<void(const QString& error)> end) {
    if (alive.expired()) return;
    if (i == steps->size()) {
        end(QString());
        return;
    }
    (*steps)[i]([steps, i, alive, end](const QString& error) {
        if (alive.expired()) return;
        if (!error.isEmpty())
            end(error);
        else
            runSteps(steps, i + 1, alive, end);
    });
}
}  // namespace

TPortalGS::TPortalGS() = default;
TPortalGS::~TPortalGS() = default;

QString TPortalGS::SignalKey() { return TPortalSetup::kSignalKey; }
QString TPortalGS::OnlineKey() { return TPortalSetup::kDbcOnlineKey; }

QString TPortalGS::StorePath() { return g_storePath.isEmpty() ? pf::RegistryStore::defaultPath() : g_storePath; }
void TPortalGS::SetStorePath(const QString& path) { g_storePath = path; }

bool TPortalGS::IsLocalAddress(const QString& address) {
    return address.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 || address == kLocalAddress;
}

bool TPortalGS::AddressValid(const QString& address) { return isDottedIPv4(address) || isIPv6(address) || isHostName(address); }

TGsChoice TPortalGS::ChoiceFromRead(const std::optional<QString>& remembered, const QString& signalHost) {
    const QString signal = signalHost.toLower();
    if (IsLocalAddress(signal)) return {true, remembered ? remembered->toLower() : kLocalAddress};
    return {false, signal};
}

TGsWritePlan TPortalGS::PlanWrite(bool local, const QString& boxText) {
    TGsWritePlan plan;
    const QString text = boxText.trimmed();
    const bool valid = AddressValid(text);
    if (local) {
        if (text.isEmpty() || valid) plan.Remembered = text;
        plan.Host = kLocalAddress;
        plan.Type = QStringLiteral("LOCAL");
        return plan;
    }
    if (text.isEmpty()) {
        plan.Refusal = TGsRefusal::EmptyRemote;
        return plan;
    }
    if (!valid) {
        plan.Refusal = TGsRefusal::InvalidAddress;
        return plan;
    }
    plan.Remembered = text;
    plan.Host = text;
    plan.Type = QStringLiteral("NETWORK");
    return plan;
}

void TPortalGS::Read(std::function<void(const TGsReadResult&)> done) {
    busy_ = true;
    auto result = std::make_shared<TGsReadResult>();
    pf::RegistryStore store(StorePath());
    QString error;
    if (!store.load(&error)) {
        result->Error = QStringLiteral("%1: %2").arg(store.filePath(), error);
    } else if (store.keyExists(kConfigKey)) {
        result->Remembered = store.value(kConfigKey, kHostValue).value_or(QString());
    }
    result->Wine = pf::CurrentWineState();
    std::weak_ptr<bool> alive = alive_;
    if (result->Wine != pf::WineState::Ready) {
        busy_ = false;
        done(*result);
        return;
    }
    pf::WineRegQuery(SignalKey(), kHostValue, [this, alive, result, done](bool found, const QString& data, const QString& err) {
        if (alive.expired()) return;
        if (found) result->SignalHost = data;
        if (!err.isEmpty()) result->Error = result->Error.isEmpty() ? err : result->Error + QStringLiteral("; ") + err;
        busy_ = false;
        done(*result);
    });
}

void TPortalGS::Write(const TGsWritePlan& plan, std::function<void(bool ok, const QString& error)> done) {
    if (pf::CurrentWineState() != pf::WineState::Ready) {
        done(false, pf::WineProblem());
        return;
    }
    busy_ = true;
    auto steps = std::make_shared<std::vector<Step>>();
    if (plan.Remembered) {
        const QString remembered = *plan.Remembered;
        steps->push_back([remembered](std::function<void(const QString&)> next) {
            pf::RegistryStore store(StorePath());
            QString error;
            if (!store.load(&error)) {
                next(QStringLiteral("%1: %2").arg(store.filePath(), error));
                return;
            }
            store.setString(kConfigKey, kHostValue, remembered);
            if (!store.flush(&error)) {
                next(QStringLiteral("%1: %2").arg(store.filePath(), error));
                return;
            }
            next(QString());
        });
    }
    for (const QString& key : {SignalKey(), OnlineKey()}) {
        // No structured binding here: clang does not capture one in a lambda.
        for (const std::pair<QString, QString>& value : {std::pair{kHostValue, plan.Host}, std::pair{kTypeValue, plan.Type}}) {
            const QString name = value.first, data = value.second;
            steps->push_back([key, name, data](std::function<void(const QString&)> next) {
                pf::WineRegSet(key, name, data, [next](bool ok, const QString& error) {
                    next(ok ? QString() : (error.isEmpty() ? QStringLiteral("wine reg failed") : error));
                });
            });
        }
    }
    std::weak_ptr<bool> alive = alive_;
    runSteps(steps, 0, alive, [this, alive, done](const QString& error) {
        if (alive.expired()) return;
        busy_ = false;
        done(error.isEmpty(), error);
    });
}
