/*
 * Lays out the About box and turns the mail and web addresses it is given into clickable labels.
 * Qt does not follow the links itself: LinkLabel hands the clicked address to the callback from
 * the caller, which decides how to open it. Apart from its widgets the box keeps no state, and OK
 * closes it through accept.
 */
#include "app/shell/about_dialog.h"

#include "app/shell/themes.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using namespace plenvo;

namespace {
QLabel* LinkLabel(const QString& shown, const QUrl& target, const std::function<void(const QUrl&)>& open,
                  QWidget* parent)
{
    auto* l = new QLabel(parent);
    l->setTextFormat(Qt::RichText);
    l->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // With Qt's own opening switched off, a click emits linkActivated, which the callback below
    // depends on.
    l->setOpenExternalLinks(false);
    // Both texts are escaped because they end up in rich text, where a quote in the address would
    // close the href early. The two-argument arg fills both places in one pass, so a "%20" in the
    // encoded address is not mistaken for a place marker.
    l->setText(QStringLiteral("<a href=\"%1\" style=\"color:#3f50ff\">%2</a>")
                   .arg(target.toString(QUrl::FullyEncoded).toHtmlEscaped(), shown.toHtmlEscaped()));
    // The callback is copied into the lambda because the reference parameter is gone by the time
    // of a click. An empty one is skipped, since calling it would throw.
    QObject::connect(l, &QLabel::linkActivated, l, [open](const QString& link) {
        if (open)
            open(QUrl(link));
    });
    QFont f(QStringLiteral("Arial"));
    f.setBold(true);
    l->setFont(f);
    return l;
}
} // namespace

CAboutDlg::CAboutDlg(const QUrl& webSite, const QString& supportAddress, unsigned short themeCode,
                     std::function<void(const QUrl&)> open, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(QStringLiteral("About Plenvo"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    m_staticProduct = new QLabel(QStringLiteral("Plenvo 8.8"), this);
    QFont product = m_staticProduct->font();
    product.setBold(true);
    // Scales the inherited font instead of fixing a size: 10 points become 13.
    product.setPointSizeF(product.pointSizeF() * 1.3);
    m_staticProduct->setFont(product);
    top->addStretch();
    top->addWidget(m_staticProduct);
    top->addStretch();
    m_btnOK = new QPushButton(QStringLiteral("OK"), this);
    m_btnOK->setDefault(true);
    top->addWidget(m_btnOK, 0, Qt::AlignTop);
    layout->addLayout(top);
    auto* line1 = new QLabel(QStringLiteral("Loudness measurement and normalization of audio files"), this);
    line1->setAlignment(Qt::AlignCenter);
    layout->addWidget(line1);
    auto* note = new QLabel(QStringLiteral("We would like to hear from You. Our aim is to make products that exceed "
                                           "Your expectations. Please, if You have comments that could help us "
                                           "improve Plenvo, let us know."),
                            this);
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignCenter);
    layout->addWidget(note);

    auto* box = new QGroupBox(this);
    auto* grid = new QGridLayout(box);
    // The scheme goes into the target only, so the label shows the bare address.
    m_linkMail = LinkLabel(supportAddress, QUrl(QStringLiteral("mailto:") + supportAddress), open, box);
    // The label shows the readable form of the URL, while the link carries the fully encoded one.
    m_linkWeb = LinkLabel(webSite.toString(), webSite, open, box);
    grid->addWidget(new QLabel(QStringLiteral("E-mail:"), box), 0, 0, Qt::AlignRight);
    grid->addWidget(m_linkMail, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Web site:"), box), 1, 0, Qt::AlignRight);
    grid->addWidget(m_linkWeb, 1, 1);
    layout->addWidget(box);

    connect(m_btnOK, &QPushButton::clicked, this, &QDialog::accept);
    shell::ApplyButtonTheme({m_btnOK}, themeCode);
}
