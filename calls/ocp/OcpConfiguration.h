#pragma once

#include <QMap>
#include <QString>

namespace ocp
{

// Reads the call-centre connection from the document named by "configFile" (plain, or AES when
// "configFileEncryption" is "AES", with "configFileEncryptionKey") and writes its values under
// the keys "/ocp/@host", "/ocp/@port", "/ocp/@encryption", "/ocp/SessionConfig/..." and
// "/ocp/MessagesCompression". False, with one error line logged, when the connection element or
// one of its required attributes is missing.
bool loadRawConfiguration(QMap<QString, QString>& configuration);

} // namespace ocp
