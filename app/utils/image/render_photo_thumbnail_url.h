#pragma once
// Thumbnail addresses of rendered photos: a picture on the content network
// (CDN_HOST) has sized copies on the thumbnail service (THUMBNAIL_HOST)
// under "/<width>x<height>/<the picture's path>".
#include <QString>

namespace zarvi {

// The size asked for, in device pixels. Write it with its names, width
// first, so no caller swaps the sides:
//   buildRenderPhotoThumbnailUrl(url, {.width = 258, .height = 375})
struct RenderPhotoThumbnailSize {
    int width = 0;
    int height = 0;
};

struct RenderPhotoHosts {
    // The content network's host name, compared exactly as written with the
    // address's lower-cased host: a name with capitals, a port or a scheme
    // never matches. Empty: no address is on the content network.
    QString cdnHost;
    // The thumbnail service's host name, reached over https on its default
    // port. A development build may write it as an address with its scheme
    // and port ("http://127.0.0.1:8080", the local photo service); the
    // thumbnail then takes that scheme and port. Empty: nothing is rewritten.
    QString thumbnailHost;

    // The settings CDN_HOST and THUMBNAIL_HOST.
    static RenderPhotoHosts fromConfig();
};

// The settings CDN_HOST and THUMBNAIL_HOST as stored.
QString kRenderPhotoCdnHost();
QString kRenderPhotoThumbnailHost();

// For an http or https address on the content host with a path: the
// thumbnail service's address of that size (each side clamped to 1..4096),
// the encoded path and query kept, the port, user information and fragment
// dropped. Anything else comes back trimmed and otherwise unchanged.
QString buildRenderPhotoThumbnailUrl(const QString& url, RenderPhotoThumbnailSize size);
QString buildRenderPhotoThumbnailUrl(const QString& url, RenderPhotoThumbnailSize size, const RenderPhotoHosts& hosts);

} // namespace zarvi
