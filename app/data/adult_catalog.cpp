#include "data/adult_catalog.h"

#include "core/text_helpers.h"

#include <QRegularExpression>

namespace vexo {

bool isAdultCategoryName(const QString &name) {
    // Matched against the folded name, so it is lower case already.
    static const QRegularExpression adult(QStringLiteral(
        "xxx|adult|18\\s*\\+|\\+\\s*18|yetiskin|erotik|erotic|porn|\\bsex|\\bseks(?!en)|hentai|playboy"));
    return adult.match(normalizeForSearch(name)).hasMatch();
}

}  // namespace vexo
