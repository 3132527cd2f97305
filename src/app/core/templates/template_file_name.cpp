/*
 * Keeps the permitted ASCII characters in their order, so "a.b" and "ab" share a stem and an id
 * without any gives an empty one.
 */
#include "core/templates/template_file_name.h"

namespace nidora {

QString templateFileStem(const QString& templateId) {
    QString out;
    out.reserve(templateId.size());
    for (const QChar ch : templateId) {
        const char16_t c = ch.unicode();
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' || c == u'-')
            out.append(ch);
    }
    return out;
}

} // namespace nidora
