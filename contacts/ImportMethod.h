#pragma once

// A contact import that the import wizard drives. Each job gets the next instance id of the run,
// starting with 1.
class ImportMethod
{
public:
    ImportMethod();
    virtual ~ImportMethod();
    ImportMethod(const ImportMethod&) = delete;
    ImportMethod& operator=(const ImportMethod&) = delete;

    virtual bool StartImport() = 0;
    virtual bool PauseImport() = 0;
    virtual bool ResumeImport() = 0;
    virtual bool CancelImport() = 0;

    unsigned int GetInstanceId() const { return m_instanceId; }

private:
    unsigned int m_instanceId;
};
