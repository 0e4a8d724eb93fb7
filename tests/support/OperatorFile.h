#pragma once

#include <optional>
#include <string>

// Operator files for tests, written with the brevon-operator-file program: the lab file
// tests/peers/operators-lab.xml with its ports and CA filled in, or any plain XML text, encrypted
// into a folder. Path() is what a test passes after "-config".
class OperatorFile
{
public:
    struct LabValues
    {
        // The HTTPS server that stands in for every web service of every operating company.
        int httpsPort = 0;
        // The CA the HTTPS server's certificate is signed by (misc/ssl-cacert).
        std::string caCertPath;
        int sipPort = 5060;
        int ldapPort = 389;
    };

    // The lab file filled in, encrypted into dir/operators.cfg (its plain text beside it as
    // dir/operators-lab.xml). An empty key uses the program's built-in key.
    static std::optional<OperatorFile> Lab(const std::string& dir, const LabValues& values,
                                           const std::string& key = std::string());
    // The XML text encrypted into dir/name.
    static std::optional<OperatorFile> FromXml(const std::string& dir, const std::string& xml,
                                               const std::string& key = std::string(),
                                               const std::string& name = "operators.cfg");

    // The shipped operator file and its source in resources/.
    static std::string ShippedFile();
    static std::string ShippedSource();

    // Runs brevon-operator-file ("encrypt" or "decrypt"); true when it succeeds.
    static bool Run(const std::string& mode, const std::string& in, const std::string& out,
                    const std::string& key = std::string());

    const std::string& Path() const { return path_; }
    const std::string& PlainPath() const { return plainPath_; }

private:
    std::string path_;
    std::string plainPath_;
};
