#pragma once
// Scripted server messages of the simulator: one event a line,
//
//     after SECONDS COMMAND [ARGUMENTS]     once, that long after the login answer
//     every SECONDS COMMAND [ARGUMENTS]     first after SECONDS, then every SECONDS
//
// Commands (texts take the escapes \n for a line break sent as CR LF, \t,
// \| for a "|" inside a news field and \\; texts are Latin-1, one byte a
// character as the protocol carries them):
//
//     notice TEXT                    message 4
//     holiday TEXT                   message 25
//     news                           message 8 with a news item made up from the client's symbols
//     news GROUP|TITLE[|LINE...]     message 8 with this item (an empty GROUP is "Forex")
//     news none                      message 8 with count 0 (the news request is complete)
//     counters INS INS1              message 18
//     account RESULT [KIND|REASON]   message 26 (result 0 is followed by the client kind)
//     login RESULT [KIND|REASON]     message 1, likewise (result 2 has nothing after it)
//     ping SECONDS                   message 13, a new keep-alive interval
//     time                           message 24, the server time
//     daystats                       message 21 for the client's symbols
//     codetable                      message 15 again (when the code table is on)
//     sources                        message 6 again
//     pause SECONDS                  no quotes for that long
//     drop                           the server closes the connection
//
// Blank lines and lines starting with "#" are skipped.

#include <QString>
#include <QStringList>
#include <cstdint>
#include <vector>

struct QuoteSimEvent {
    int64_t atMs = 0;     // first run, after the login answer
    int64_t everyMs = 0;  // repeat interval; 0 runs once
    QString command;      // lower case
    QStringList args;     // unescaped arguments (news: the fields)
    QString source;       // the line as written, for the log
};

// Parses one line; throws EError with the reason.
QuoteSimEvent ParseQuoteSimEvent(const QString& line);
// Reads a script file; throws EError naming the file and the bad line.
std::vector<QuoteSimEvent> ReadQuoteSimScript(const QString& path);
// Turns the escapes of a script text into characters; throws on a
// character the protocol cannot carry.
QString UnescapeQuoteSimText(const QString& text);
