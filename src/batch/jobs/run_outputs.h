#pragma once
// The output names of one batch run that writes into a folder: a name this run
// wrote is never written twice (the later row takes "name (2).ext"), and a file
// the run did not write is replaced only after the user said so (Yes, or Yes to
// All for the rest of the run). Names are compared canonically (through the
// folder's real path), so two spellings of one folder are one.
#include "base/job_host.h"
#include "base/user_message.h"

#include <QSet>
#include <QString>

namespace plenvo::batch {

// "Sorry, but the file <path> already exists and was not written by this run.
// Do You want to replace it?" with Yes / Yes to All / No / Cancel.
UserMessage OutputExistsQuestion(const QString& path);

class RunOutputs {
public:
    enum class Answer {
        Write,  // write to Claim::path
        Skip,   // the user kept the file there: the row is given up
        Cancel, // the user cancelled the run
    };
    struct Claim {
        Answer answer = Answer::Write;
        QString path;
    };

    // The name a row writes when it wants `wanted` and reads `source`: wanted
    // itself, or its first free numbered variant when this run has written
    // wanted already; a file already there that is neither the source nor the
    // run's own asks first. A name given out stays taken until Release.
    Claim Take(const QString& wanted, const QString& source, JobHost* host);
    // What Take would give without asking (the name a progress window shows).
    QString Peek(const QString& wanted) const;
    // A row that wrote nothing gives its name back.
    void Release(const QString& path);
    // A new run: nothing taken, the Yes to All forgotten.
    void Reset();

private:
    QString FreeName(const QString& wanted) const;
    QSet<QString> m_taken;
    bool m_replaceAll = false;
};

} // namespace plenvo::batch
