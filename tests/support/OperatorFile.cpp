#include "OperatorFile.h"

#include "PeerFiles.h"

#include <sys/stat.h>

#include <vector>

namespace
{
void MakeFolder(const std::string& dir)
{
    ::mkdir(dir.c_str(), 0700);
}
} // namespace

bool OperatorFile::Run(const std::string& mode, const std::string& in, const std::string& out,
                       const std::string& key)
{
    std::vector<std::string> argv = {BREVON_OPERATOR_FILE_PROGRAM, mode, in, out};
    if (!key.empty())
        argv.push_back(key);
    return RunToCompletion(argv, out + ".log");
}

std::optional<OperatorFile> OperatorFile::FromXml(const std::string& dir, const std::string& xml,
                                                  const std::string& key, const std::string& name)
{
    MakeFolder(dir);
    OperatorFile file;
    file.path_ = dir + "/" + name;
    file.plainPath_ = file.path_ + ".xml";
    if (!WriteTextFile(file.plainPath_, xml) || !Run("encrypt", file.plainPath_, file.path_, key))
        return std::nullopt;
    return file;
}

std::optional<OperatorFile> OperatorFile::Lab(const std::string& dir, const LabValues& values,
                                              const std::string& key)
{
    const std::string lab = ReadTextFile(PeerFile("operators-lab.xml"));
    if (lab.empty())
        return std::nullopt;
    const std::string xml = FillTemplate(lab, {{"PORT", std::to_string(values.httpsPort)},
                                               {"CA_CERT", values.caCertPath},
                                               {"SIP_PORT", std::to_string(values.sipPort)},
                                               {"LDAP_PORT", std::to_string(values.ldapPort)}});
    return FromXml(dir, xml, key);
}

std::string OperatorFile::ShippedFile()
{
    return std::string(BREVON_GENERATED_RESOURCES_DIR) + "/operators.cfg";
}

std::string OperatorFile::ShippedSource()
{
    return std::string(BREVON_RESOURCES_DIR) + "/operators.xml";
}
