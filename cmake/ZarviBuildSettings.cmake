# Build-time configuration. Every setting is a cache variable named like the
# setting itself; an empty value means "not given" and the build
# environment's default applies (see app/config/). Secrets have no default
# here and are never written into the sources: pass them with -D.
set(APP_ENV "prod" CACHE STRING "Build environment: dev/development or prod/production")
foreach(key API_BASE_URL RABBITMQ_URL DOWNLOAD_URL THUMBNAIL_HOST CDN_HOST APPCAST_FEED_URL
            FIREBASE_API_KEY_WINDOWS GOOGLE_CLIENT_ID GOOGLE_CLIENT_SECRET)
  set(${key} "" CACHE STRING "Build-time value of the setting ${key}")
endforeach()
