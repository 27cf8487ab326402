/*
 * Builds the about box as a fixed-size column of labels with an OK button, and shows it modally on
 * demand. The constructor registers the box in the form list and then asks the current translator
 * for the box's own lines, keyed by its object name. The object names given to the box and its
 * controls are therefore what the language file has to match. ShowAboutBox makes a fresh box for
 * each showing and frees it when exec returns, and any exception on the way becomes a translated
 * message.
 */
#include "app/ui/uniAbout.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <memory>

#include "app/model/UserInterface.h"
#include "app/model/uniConstants.h"
#include "app/model/uniLanguage.h"
#include "components/FormTranslator.h"
#include "components/ui/FormList.h"


TAboutBox::TAboutBox(QWidget *owner) : QDialog(owner)
{
    // TranslateNewForm looks the box up by this name, so renaming it separates the box from its
    // lines in the language file.
    setObjectName("AboutBox");
    setWindowTitle(QString::fromUtf8("О программе"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);

    lblProductName = new QLabel("Prognovik", this);
    lblProductName->setObjectName("lblProductName");
    QFont big = lblProductName->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    lblProductName->setFont(big);

    // An application that set no version shows 0.1.
    QString version = QCoreApplication::applicationVersion();
    if (version.isEmpty())
        version = "0.1";
    lblVersion = new QLabel(version, this);
    lblVersion->setObjectName("lblVersion");

    lblDescription = new QLabel(QString::fromUtf8("Прогноз тиражных лотерей нейросетью"), this);
    lblDescription->setObjectName("lblDescription");
    lblDescription->setWordWrap(true);

    lnkWebSite = new QLabel(this);
    lnkWebSite->setObjectName("lnkWebSite");
    lnkWebSite->setText(QStringLiteral("<a href=\"%1\">%1</a>").arg(QLatin1String(WebAddress)));
    lnkWebSite->setTextFormat(Qt::RichText);
    lnkWebSite->setTextInteractionFlags(Qt::TextBrowserInteraction);
    lnkWebSite->setOpenExternalLinks(true);
    lnkWebSite->setVisible(*WebAddress != '\0');

    btnOK = new QPushButton("OK", this);
    btnOK->setObjectName("btnOK");
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(lblProductName, 0, Qt::AlignHCenter);
    layout->addWidget(lblVersion, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    layout->addWidget(lblDescription, 0, Qt::AlignHCenter);
    layout->addWidget(lnkWebSite, 0, Qt::AlignHCenter);
    layout->addSpacing(8);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addStretch();
    layout->addLayout(buttons);
    // The dialog takes exactly its layout's size hint, so the user can't resize it, and it still
    // fits a longer translated text.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    TFormList::Register(this);
    // Created after the language was applied to the forms at start-up, the
    // box takes its own lines of the current language file.
    if (TFormTranslator *translator = Translator())
        translator->TranslateNewForm(objectName().toStdString());
}

void ShowAboutBox(QWidget *owner, TUserInterface &ui)
{
    try {
        // unique_ptr frees the box when exec returns or when anything throws.
        auto box = std::make_unique<TAboutBox>(owner);
        box->exec();
    } catch (...) {
        ui.ShowMessage(Translate(msgAboutBoxError));
    }
}
