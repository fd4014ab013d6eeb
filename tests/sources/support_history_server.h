#pragma once
// A real HTTPS history server for the download tests: nginx on loopback with
// a certificate of a test CA made by openssl, serving a fixture tree made
// with the real 7z and zip programs.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class QProcess;

// Runs a program with an argument vector; true when it exits with 0.
bool RunTool(const QString& program, const QStringList& args, const QString& cwd = QString(), QByteArray* out = nullptr);
// Whether the tools of the fixture are installed.
bool HistoryToolsPresent();

class TestHistoryServer {
public:
    TestHistoryServer();
    ~TestHistoryServer();
    // Makes a CA and a server certificate for 127.0.0.1 signed by it (or by
    // a second, unrelated CA when `wrongCa`), then starts nginx.
    bool Start(bool wrongCa = false, int limitRateBytes = 0);
    void Stop();
    QString Root() const { return root_; }      // document root
    QString CaFile() const { return caFile_; }  // the CA the client trusts
    QString HostPort() const;
    int Port() const { return port_; }
    // Writes a file below the document root.
    void Put(const QString& rel, const QByteArray& data);
    // Packs text files into an archive below the document root with the
    // real tool: `kind` "7z" or "zip"; members are (name, content).
    bool Pack(const QString& rel, const QString& kind, const QList<QPair<QString, QByteArray>>& members);
    QString Log() const;
    // Further nginx lines for the server block (locations), set before Start.
    QStringList ExtraConf;

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString root_, caFile_;
    int port_ = 0;
    std::unique_ptr<QProcess> nginx_;
};
