#pragma once

#include "core/help/help_content.h"
#include "core/pdf/nidora_pdf_service.h"

#include <QHash>
#include <QImage>

#include <functional>
#include <optional>

namespace nidora {

// The pictures of one manual build. A picture that loads is kept and shared by every block that
// shows it; one that fails is not kept, so each later use tries it again.
class HelpImageCache {
public:
    // Runs on a pool thread; a null image means missing or unreadable.
    using Reader = std::function<QImage(const QString& imageAsset)>;

    explicit HelpImageCache(Reader reader);
    // The reader of the documents' asset root (":/" by default), taken when it is made.
    static Reader assetReader();

    QCoro::Task<std::optional<QImage>> load(QString imageAsset);

private:
    Reader reader_;
    QHash<QString, QImage> images_;
};

// The illustrated user manual: every help chapter in order, with its paragraphs, pictures and tips.
QCoro::Task<QByteArray> buildUserManual(SettingsMap settings, NidoraPdfService::Theme theme,
                                        HelpImageCache::Reader reader,
                                        std::vector<HelpSection> sections = helpSections());

} // namespace nidora
