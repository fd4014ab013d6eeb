#pragma once
// TPortalGS: where GlobalServer takes its real-time feed from. GlobalServer
// reads the address of its DBC Signal data source from two keys of its own
// registry (it runs under Wine, so they are read and written through Wine's
// `reg` tool); the Portal Server poses as that data source on this computer
// or on another one of the local network. The program remembers the last
// address typed for another computer in its own registry store (key
// "GsConfig"), so that switching back from the local source offers it again.
//
// Reading and writing are asynchronous (Wine's `reg` runs as a process); the
// callbacks run on the main thread and never after the object is gone.

#include <QString>
#include <functional>
#include <memory>
#include <optional>

#include "platform/pf_Wine.h"

// What the dialog shows: the choice and the text of the address box.
struct TGsChoice {
    bool Local = false;
    QString Host;
    bool operator==(const TGsChoice&) const = default;
};

// Why an address typed for OK is refused.
enum class TGsRefusal {
    None,            // accepted
    EmptyRemote,     // another computer chosen but no address given
    InvalidAddress,  // neither an IP address nor a host name
};

// What OK writes.
struct TGsWritePlan {
    TGsRefusal Refusal = TGsRefusal::None;
    // The address to remember in "GsConfig"; none when the box held something
    // that is not an address (only possible with the local choice, where the
    // box is not used).
    std::optional<QString> Remembered;
    QString Host;  // GlobalServer's HOST_ADDRESS
    QString Type;  // GlobalServer's CONNECTION_TYPE: "LOCAL" or "NETWORK"
};

// What creation read.
struct TGsReadResult {
    pf::WineState Wine = pf::WineState::Ready;
    // "HOST_ADDRESS" of "GsConfig" when the key exists (empty when the value
    // is missing); none when the key does not exist.
    std::optional<QString> Remembered;
    // GlobalServer's "HOST_ADDRESS" as stored (empty when missing or unread).
    QString SignalHost;
    // A failure other than a missing key or value (store or `reg`), as an
    // untranslated text; empty when none.
    QString Error;
};

class TPortalGS {
public:
    TPortalGS();
    ~TPortalGS();
    TPortalGS(const TPortalGS&) = delete;
    TPortalGS& operator=(const TPortalGS&) = delete;

    // The program's key of the remembered address, in its registry store.
    static const QString kConfigKey;
    // The value name of the address (in all three keys) and of the kind of
    // connection (in GlobalServer's two keys).
    static const QString kHostValue;
    static const QString kTypeValue;
    // GlobalServer's two keys are TPortalSetup::kSignalKey and kDbcOnlineKey.
    static QString SignalKey();
    static QString OnlineKey();
    // The address GlobalServer uses for a source on this computer, and the
    // address box's text before anything is read.
    static const QString kLocalAddress;

    // The file of the program's registry store: the override, else
    // pf::RegistryStore::defaultPath(). Tests point it at a temporary file.
    static QString StorePath();
    static void SetStorePath(const QString& path);

    // Whether a stored address names this computer ("localhost" in any case,
    // or "127.0.0.1").
    static bool IsLocalAddress(const QString& address);
    // Whether a text (already trimmed) is an IPv4 address in dotted form, an
    // IPv6 address, or a host name: dot-separated labels of letters, digits
    // and '-', each 1 to 63 characters and not starting or ending with '-',
    // at most 253 characters in all, the last label not all digits.
    static bool AddressValid(const QString& address);
    // The choice shown after reading: "localhost"/"127.0.0.1" in GlobalServer's
    // key choose the local source with the remembered address (lower-cased)
    // in the box, or "127.0.0.1" when nothing is remembered; anything else
    // (also nothing) chooses another computer with that value, lower-cased.
    static TGsChoice ChoiceFromRead(const std::optional<QString>& remembered, const QString& signalHost);
    // What OK writes for a choice and the text of the address box: the text
    // trimmed; another computer needs a valid address; with the local choice
    // GlobalServer gets "127.0.0.1" and the box text is remembered only when
    // it is a valid address or empty.
    static TGsWritePlan PlanWrite(bool local, const QString& boxText);

    // Reads the remembered address and GlobalServer's address. With Wine or
    // its prefix missing `reg` is not run (it would create a prefix) and
    // `Wine` says why. `done` runs on the main thread.
    void Read(std::function<void(const TGsReadResult&)> done);
    // Writes a plan that has no refusal: the remembered address to the store,
    // then both values to both of GlobalServer's keys, one after the other,
    // stopping at the first failure. `done(ok, error)` runs on the main
    // thread; with Wine or its prefix missing nothing is written and the
    // error is pf::WineProblem().
    void Write(const TGsWritePlan& plan, std::function<void(bool ok, const QString& error)> done);
    // A read or write is running.
    bool Busy() const { return busy_; }

private:
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool busy_ = false;
};
