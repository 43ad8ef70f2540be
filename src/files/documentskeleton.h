#pragma once

#include <QString>

// The HTML skeleton that start-up, the basic-tags button and New use:
// six lines joined by CR LF, no break after the last one.
inline const QString DocumentSkeleton =
    QStringLiteral("<html>\r\n<head>\r\n<title></title>\r\n</head>\r\n<body>\r\n</body></html>");
