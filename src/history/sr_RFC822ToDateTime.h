#pragma once
// Dates of mail and HTTP headers ("Tue, 15 Nov 1994 08:12:31 GMT",
// "Sun Nov  6 08:49:37 1994", "Sunday, 06-Nov-94 08:49:37 GMT").

#include <QString>

// The date-time of the text, 0 when unreadable. The zone is not applied.
double RFC822ToDateTime(const QString& text);
