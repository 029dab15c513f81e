#pragma once
// Thumbnail addresses of rendered photos: a picture on the rendered-photo
// CDN host has sized copies on the thumbnail host under
// "/<width>x<height>/<the picture's path>".
#include <QString>

namespace zarvi {

struct RenderPhotoHosts {
    // A host name, optionally with ":port" (or written as an address,
    // whose scheme is then ignored). Empty: no address is on the CDN.
    QString cdnHost;
    // A host name, optionally with ":port", served over https; or an
    // address with its scheme ("http://127.0.0.1:8080") where a host is
    // reached otherwise (the local photo service).
    QString thumbnailHost;

    // The settings CDN_HOST and THUMBNAIL_HOST.
    static RenderPhotoHosts fromConfig();
};

// For an http or https address on the CDN host: the thumbnail host's
// address of that size (each side clamped to 1..4096), the query kept.
// Anything else comes back trimmed and unchanged.
QString buildRenderPhotoThumbnailUrl(const QString& url, int height, int width);
QString buildRenderPhotoThumbnailUrl(const QString& url, int height, int width, const RenderPhotoHosts& hosts);

} // namespace zarvi
