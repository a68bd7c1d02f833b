#pragma once
// One running copy per user: a lock file in the user's runtime folder, named with
// a fixed GUID-form string. A lock left by a process that died is taken over.
#include <QString>
#include <memory>

class QLockFile;

namespace plenvo {

inline constexpr const char* kSingleInstanceName = "7c3e91a4-2d5b-4f08-b6e1-9a04c52d8f37";

class SingleInstanceLock {
public:
    // folder: where the lock lives; empty = the per-user runtime folder.
    explicit SingleInstanceLock(const QString& folder = QString());
    ~SingleInstanceLock();
    SingleInstanceLock(const SingleInstanceLock&) = delete;
    SingleInstanceLock& operator=(const SingleInstanceLock&) = delete;

    // True when this object holds the lock (now or already); false while another
    // live process (or another lock object) holds it.
    bool TryAcquire();
    void Release();
    bool IsHeld() const;
    QString LockFilePath() const { return m_path; }

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
};

} // namespace plenvo
