/*
 * Supplies the texts, view URLs and input rules of three small settings dialogs. Their texts are
 * looked up on each call in the language of the screens. The yes/no and key dialogs hand back
 * their answer as it is, while the seconds dialog filters typing in setText(), judges it in
 * value() and lets save() close only on a number within the range.
 */
#include "ui/settings/settings_dialogs.h"

#include "l10n/ui_language.h"

namespace vexo {

namespace {
// The Turkish literals hold letters outside ASCII, so they have to be decoded as UTF-8.
QString u8(const char *text) { return QString::fromUtf8(text); }
QUrl view(const char *file) { return QUrl(QStringLiteral("qrc:/qt/qml/Vexo/ui/settings/") + QString::fromLatin1(file)); }
}  // namespace

QString PinOfferDialog::title() const { return tr2(u8("Set a PIN?"), u8("PIN konsun mu?")); }
QUrl PinOfferDialog::viewUrl() const { return view("PinOfferDialog.qml"); }
QString PinOfferDialog::message() const {
    return tr2(u8("Adult content now shows to anyone using this device. A 4- or 5-digit PIN keeps it, and these settings, closed until the PIN is entered."),
               u8("Yetişkin içerik artık bu cihazı kullanan herkese görünür. 4 veya 5 haneli bir PIN, girilene kadar yetişkin içeriği ve bu ayarları kapalı tutar."));
}
QString PinOfferDialog::noText() const { return tr2(u8("Not now"), u8("Şimdi değil")); }
QString PinOfferDialog::yesText() const { return tr2(u8("Set PIN"), u8("PIN Koy")); }

OmdbKeyDialog::OmdbKeyDialog(QString initial, QObject *parent) : SheetModel(parent), m_initial(std::move(initial)) {}
QString OmdbKeyDialog::title() const { return tr2(u8("OMDb API Key"), u8("OMDb API Anahtarı")); }
QUrl OmdbKeyDialog::viewUrl() const { return view("OmdbKeyDialog.qml"); }
QString OmdbKeyDialog::fieldLabel() const { return UiLanguage::instance()->l10n().omdbKeyLabel(); }
QString OmdbKeyDialog::cancelText() const { return tr2(u8("Cancel"), u8("Vazgeç")); }
QString OmdbKeyDialog::saveText() const { return tr2(u8("Save"), u8("Kaydet")); }

SecondsDialog::SecondsDialog(QString title, int initial, int minimum, int maximum, QObject *parent)
    : SheetModel(parent), m_title(std::move(title)), m_initial(initial), m_minimum(minimum), m_maximum(maximum),
      m_text(QString::number(initial)) {}

QUrl SecondsDialog::viewUrl() const { return view("SecondsDialog.qml"); }

// Filters while typing: typed or pasted "1a2345" becomes "123", since the letter is dropped and
// digits after the third are ignored. The explicit '0' to '9' test also drops digits of other
// scripts, which QChar::isDigit() would accept.
void SecondsDialog::setText(const QString &text) {
    QString digits;
    for (const QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9') && digits.size() < 3)
            digits.append(c);
    if (digits == m_text)
        return;
    m_text = digits;
    Q_EMIT textChanged();
}

// The one test behind valid(), errorText() and save(). With a range of 5 to 300, "007" gives 7,
// while "4", "301" and an empty text give no value.
std::optional<int> SecondsDialog::value() const {
    bool ok = false;
    const int n = m_text.trimmed().toInt(&ok);
    if (!ok || n < m_minimum || n > m_maximum)
        return std::nullopt;
    return n;
}

// An empty field shows no error, though it is not valid and save() does nothing with it.
QString SecondsDialog::errorText() const { return m_text.isEmpty() || valid() ? QString() : rangeText(); }

QString SecondsDialog::rangeText() const {
    return UiLanguage::instance()->l10n().skipSecondsRange(m_minimum, m_maximum);
}

QString SecondsDialog::fieldLabel() const { return UiLanguage::instance()->l10n().skipSecondsField(); }
QString SecondsDialog::cancelText() const { return tr2(u8("Cancel"), u8("Vazgeç")); }
QString SecondsDialog::saveText() const { return tr2(u8("Save"), u8("Kaydet")); }

void SecondsDialog::save() {
    if (const std::optional<int> n = value())
        close(*n);
}

}  // namespace vexo
