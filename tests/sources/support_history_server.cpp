/*
 * Builds a throwaway HTTPS file server out of command-line tools. Files and archives are written
 * below a document root inside a temporary directory. Start then has openssl make the
 * certificates, writes an nginx configuration and runs nginx as a child process on a loopback
 * port. Keys, configuration and logs lie beside the root, not in it, so they are not served. The
 * port and the CA path mean something only after Start, while content can be added before or after
 * it, since nginx reads the files per request.
 */
#include "support_history_server.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

// Blocks until the program ends. `out` gets stdout and stderr together, also when the exit code is
// not 0, but stays untouched after a timeout or a failed start.
bool RunTool(const QString& program, const QStringList& args, const QString& cwd, QByteArray* out) {
    QProcess p;
    if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    if (out) *out = p.readAll();
    // The exit code means nothing after a crash, so the exit status is checked too.
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

static QString nginxPath() {
    QString p = QStandardPaths::findExecutable(QStringLiteral("nginx"));
    // The sbin directories are often not in an ordinary user's PATH, so a second search looks
    // there.
    if (p.isEmpty()) p = QStandardPaths::findExecutable(QStringLiteral("nginx"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    return p;
}

bool HistoryToolsPresent() {
    return !nginxPath().isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("7z")).isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("zip")).isEmpty();
}

TestHistoryServer::TestHistoryServer() : dir_(std::make_unique<QTemporaryDir>()) {
    root_ = dir_->path() + QStringLiteral("/www");
    QDir().mkpath(root_);
}

TestHistoryServer::~TestHistoryServer() { Stop(); }

QString TestHistoryServer::HostPort() const { return QStringLiteral("127.0.0.1:") + QString::number(port_); }

// `rel` may name subdirectories: "history/today/last.txt" first creates www/history/today, since
// QFile makes no directories. An existing file is replaced.
void TestHistoryServer::Put(const QString& rel, const QByteArray& data) {
    const QString p = root_ + QLatin1Char('/') + rel;
    QDir().mkpath(QFileInfo(p).absolutePath());
    QFile f(p);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(data);
}

bool TestHistoryServer::Pack(const QString& rel, const QString& kind, const QList<QPair<QString, QByteArray>>& members) {
    const QString work = dir_->path() + QStringLiteral("/pack");
    // The staging directory is shared by all calls, so each one starts with it empty.
    QDir(work).removeRecursively();
    QDir().mkpath(work);
    QStringList names;
    for (const auto& m : members) {
        QFile f(work + QLatin1Char('/') + m.first);
        QDir().mkpath(QFileInfo(f.fileName()).absolutePath());
        if (!f.open(QIODevice::WriteOnly)) return false;
        f.write(m.second);
        names << m.first;
    }
    const QString target = root_ + QLatin1Char('/') + rel;
    QDir().mkpath(QFileInfo(target).absolutePath());
    // Both tools add to an archive that already exists; without this, members of an earlier Pack
    // would remain.
    QFile::remove(target);
    // The names are relative and the tool runs in the staging directory, so the archive holds no
    // temporary paths. Any other `kind` falls through to zip.
    if (kind == QLatin1String("7z")) return RunTool(QStringLiteral("7z"), QStringList{QStringLiteral("a"), QStringLiteral("-t7z"), target} + names, work);
    return RunTool(QStringLiteral("zip"), QStringList{QStringLiteral("-q"), target} + names, work);
}

// Leaves a self-signed `name`.pem and its `name`.key in `dir`. The key is unencrypted (-nodes), so
// openssl asks for no passphrase.
static bool makeCa(const QString& dir, const QString& name) {
    return RunTool(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                                               QStringLiteral("-nodes"), QStringLiteral("-keyout"), dir + QLatin1Char('/') + name + QStringLiteral(".key"),
                                               QStringLiteral("-out"), dir + QLatin1Char('/') + name + QStringLiteral(".pem"), QStringLiteral("-days"),
                                               QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name});
}

bool TestHistoryServer::Start(bool wrongCa, int limitRateBytes) {
    const QString d = dir_->path();
    if (!makeCa(d, QStringLiteral("TestCA")) || !makeCa(d, QStringLiteral("OtherCA"))) return false;
    // The client's CA is TestCA in both cases; `wrongCa` changes only the signer, so verification
    // against this file then fails.
    caFile_ = d + QStringLiteral("/TestCA.pem");
    const QString signer = wrongCa ? QStringLiteral("OtherCA") : QStringLiteral("TestCA");
    {
        // The address goes into subjectAltName because clients match an IP host against that
        // entry. The block closes the file, which flushes it before openssl reads it.
        QFile ext(d + QStringLiteral("/ext.cnf"));
        ext.open(QIODevice::WriteOnly);
        ext.write("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
    }
    if (!RunTool(QStringLiteral("openssl"), {QStringLiteral("req"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-nodes"),
                                              QStringLiteral("-keyout"), d + QStringLiteral("/server.key"), QStringLiteral("-out"),
                                              d + QStringLiteral("/server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")}))
        return false;
    if (!RunTool(QStringLiteral("openssl"),
                 {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), d + QStringLiteral("/server.csr"), QStringLiteral("-CA"),
                  d + QLatin1Char('/') + signer + QStringLiteral(".pem"), QStringLiteral("-CAkey"), d + QLatin1Char('/') + signer + QStringLiteral(".key"),
                  QStringLiteral("-CAcreateserial"), QStringLiteral("-out"), d + QStringLiteral("/server.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                  QStringLiteral("-extfile"), d + QStringLiteral("/ext.cnf")}))
        return false;
    // A port the system hands out, given to nginx.
    {
        // Port 0 lets the system choose. The probe must be closed at the end of the block, or
        // nginx could not bind the port.
        QTcpServer probe;
        probe.listen(QHostAddress(QStringLiteral("127.0.0.1")), 0);
        port_ = probe.serverPort();
    }
    QDir().mkpath(d + QStringLiteral("/tmp"));
    // With "daemon off" nginx stays the process that QProcess holds, so Stop can signal it.
    // ExtraConf is substituted last, so a percent sign in it is not taken for a placeholder. A
    // limit of 5000 gives "limit_rate 5000;", 0 an empty line.
    QString conf = QStringLiteral(
                       "daemon off;\nmaster_process off;\nworker_processes 1;\npid %1/nginx.pid;\nerror_log %1/error.log;\n"
                       "events { worker_connections 64; }\n"
                       "http {\n access_log off;\n client_body_temp_path %1/tmp;\n proxy_temp_path %1/tmp;\n fastcgi_temp_path %1/tmp;\n"
                       " uwsgi_temp_path %1/tmp;\n scgi_temp_path %1/tmp;\n default_type application/octet-stream;\n"
                       " server {\n  listen 127.0.0.1:%2 ssl;\n  ssl_certificate %1/server.pem;\n  ssl_certificate_key %1/server.key;\n"
                       "  root %3;\n  %4\n  %5\n  location = /history/today/redirect.txt { return 302 http://127.0.0.1:%2/history/today/last.txt; }\n }\n}\n")
                       .arg(d)
                       .arg(port_)
                       .arg(root_)
                       .arg(limitRateBytes > 0 ? QStringLiteral("limit_rate %1;").arg(limitRateBytes) : QString())
                       .arg(ExtraConf.join(QStringLiteral("\n  ")));
    {
        QFile c(d + QStringLiteral("/nginx.conf"));
        c.open(QIODevice::WriteOnly);
        c.write(conf.toUtf8());
    }
    nginx_ = std::make_unique<QProcess>();
    nginx_->setProcessChannelMode(QProcess::MergedChannels);
    nginx_->start(nginxPath(), {QStringLiteral("-p"), d, QStringLiteral("-c"), d + QStringLiteral("/nginx.conf"), QStringLiteral("-e"),
                                d + QStringLiteral("/error.log")});
    if (!nginx_->waitForStarted(5000)) return false;
    // A started process may not be listening yet, so connections are tried until one succeeds. The
    // pauses alone add up to 4 seconds (200 times 20 ms). On failure nginx_ is kept, so Log can
    // still read its output.
    for (int i = 0; i < 200; ++i) {
        QTcpSocket s;
        s.connectToHost(QHostAddress(QStringLiteral("127.0.0.1")), quint16(port_));
        if (s.waitForConnected(100)) return true;
        if (nginx_->state() == QProcess::NotRunning) return false;
        QThread::msleep(20);
    }
    return false;
}

// Asks nginx to end, and kills it after 3 seconds. Repeated calls do nothing, as nginx_ is then
// null.
void TestHistoryServer::Stop() {
    if (!nginx_) return;
    if (nginx_->state() != QProcess::NotRunning) {
        nginx_->terminate();
        if (!nginx_->waitForFinished(3000)) {
            nginx_->kill();
            nginx_->waitForFinished(3000);
        }
    }
    nginx_.reset();
}

// The file part is read whole each time, but the process output is consumed: a second call returns
// only what came since. After Stop only the file is left.
QString TestHistoryServer::Log() const {
    QFile f(dir_->path() + QStringLiteral("/error.log"));
    f.open(QIODevice::ReadOnly);
    return QString::fromUtf8(f.readAll()) + (nginx_ ? QString::fromUtf8(nginx_->readAll()) : QString());
}
