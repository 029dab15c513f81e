// Checks of the shipped texts of the error, general, validation, feedback,
// success, formatter, routes and countries groups in all three locales.
#include "tests/texts/text_data.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace zarvi::test;

// The locale codes that the tests below loop over. Vietnamese acts as the base: the key and
// placeholder tests take its lines as the reference and hold the other locales against them. Two
// inner loops spell out their own lists, {"en", "zh"} for the placeholders and {"vi", "zh"} for
// the translation check, so a locale added here is not picked up there until those lists are
// extended as well.
const char* const kLocales[] = {"vi", "en", "zh"};

// The text groups these checks cover, in tree order.
const char* const kGroups[] = {
    "general", "feedback", "formatter", "routes", "validation", "success", "error", "countries",
};

// One expected text. The rows are filled by position and all three members are C strings, so a row
// with its columns swapped still compiles and only shows up as a failing lookup in
// FixedTextsShipExactly. Rows are independent of each other: their order carries no meaning, and
// the same key may stand once per locale.
struct FixedText {
    // Selects the map that the row is checked against; the table uses the same three codes as
    // kLocales.
    const char* locale;
    // The full dotted key, group first, as in "error.auth.invalid_token". It is decoded as
    // Latin-1, so it has to stay plain ASCII to match.
    const char* key;
    // The expected text as UTF-8 bytes, since it is compared with QString::toStdString, which
    // yields UTF-8. This source must therefore be saved and compiled as UTF-8, or the Vietnamese,
    // Chinese and emoji rows stop matching. A \n in a row is a real line break, and parameters
    // such as {count} stand unfilled.
    const char* text;
};

// Texts whose wording is fixed: they must ship exactly like this. The
// retouching-process errors follow one rule and are checked on their own.
// clang-format off
const FixedText kFixedTexts[] = {
    // en
    {"en", "error.rate_limit.too_many_requests", "Too many requests, please try again later"},
    {"en", "error.rate_limit.too_many_concurrent_requests", "Too many concurrent requests, please try again later"},
    {"en", "error.auth.invalid_email_format", "Invalid email format"},
    {"en", "error.auth.email_already_exists", "Email already exists"},
    {"en", "error.auth.user_not_found", "User not found"},
    {"en", "error.auth.invalid_password", "Invalid password"},
    {"en", "error.auth.invalid_login_credentials", "Invalid login credentials"},
    {"en", "error.auth.password_too_weak", "Password is too weak"},
    {"en", "error.auth.authentication_failed", "Authentication failed"},
    {"en", "error.auth.invalid_token", "Invalid token"},
    {"en", "error.auth.token_expired", "Token expired"},
    {"en", "error.auth.session_expired", "Session expired"},
    {"en", "error.auth.session_user_logout", "You have logged out."},
    {"en", "error.auth.session_expired_message", "Session expired. Please log in again."},
    {"en", "error.auth.session_invalid", "Session ended. Please log in again."},
    {"en", "error.auth.unauthorized_access", "Unauthorized access"},
    {"en", "error.auth.user_update_failed", "User update failed"},
    {"en", "error.auth.new_password_same_as_old", "New password must be different from the old password"},
    {"en", "error.auth.password_reset_failed", "Password reset failed"},
    {"en", "error.auth.invalid_verification_code", "Invalid verification code"},
    {"en", "error.auth.password_change_failed", "Password change failed"},
    {"en", "error.auth.user_create_failed", "User creation failed"},
    {"en", "error.auth.owner_only", "Owner only"},
    {"en", "error.auth.user_delete_failed", "User deletion failed"},
    {"en", "error.auth.apple_login_cancelled", "You cancelled sign in with Apple."},
    {"en", "error.auth.invalid_field", "Invalid field"},
    {"en", "error.auth.register_failed", "Cannot register account"},
    {"en", "error.auth.verification_code_send_failed", "Cannot send verification code"},
    {"en", "error.auth.verification_code_resend_failed", "Cannot resend verification code"},
    {"en", "error.auth.password_reset_confirm_failed", "Cannot reset password"},
    {"en", "error.auth.password_change_verification_send_failed", "Cannot send password change verification request"},
    {"en", "error.auth.password_change_confirm_failed", "Cannot confirm password change"},
    {"en", "error.auth.google_login_timeout", "Google Sign-In timed out. Please try again."},
    {"en", "error.google.token_invalid", "Google token is invalid"},
    {"en", "error.google.missing_required_fields", "Missing token or email or phone number"},
    {"en", "error.google.unable_to_get_profile", "Unable to get profile information from Google"},
    {"en", "error.apple.missing_required_fields", "Missing token or email or phone number"},
    {"en", "error.apple.token_invalid", "Apple token is invalid"},
    {"en", "error.email.send_failed", "Email sending failed"},
    {"en", "error.email.email_not_found", "Email not found"},
    {"en", "error.general.database_query_error", "Database query error"},
    {"en", "error.general.missing_required_fields", "Missing required fields"},
    {"en", "error.general.internal_server_error", "Internal server error"},
    {"en", "error.general.missing_email_field", "Missing email field"},
    {"en", "error.general.missing_email_or_code_field", "Missing email or code field"},
    {"en", "error.general.missing_email", "Missing email"},
    {"en", "error.general.missing_password", "Missing password"},
    {"en", "error.general.missing_display_name", "Missing display name"},
    {"en", "error.general.missing_platform", "Missing platform"},
    {"en", "error.general.missing_code_field", "Missing verification code"},
    {"en", "error.general.email_change_failed", "Email change failed"},
    {"en", "error.general.face_not_found", "Face not found"},
    {"en", "error.general.face_not_found_in_image", "Face not found in image"},
    {"en", "error.general.invalid_type_email", "Invalid email type"},
    {"en", "error.general.invalid_language", "Invalid language"},
    {"en", "error.general.dashboard_stats_failed", "Failed to get dashboard statistics"},
    {"en", "error.general.invalid_template", "Invalid template"},
    {"en", "error.general.file_not_found", "File not found"},
    {"en", "error.general.file_get_failed", "File get failed"},
    {"en", "error.general.page_type_not_found", "Page type not found"},
    {"en", "error.general.page_type_invalid", "Page type is invalid"},
    {"en", "error.general.page_type_required", "Page type is required"},
    {"en", "error.general.resource_not_found", "Resource not found"},
    {"en", "error.general.invalid_input", "Invalid input"},
    {"en", "error.general.something_went_wrong", "Something went wrong."},
    {"en", "error.general.title", "Error"},
    {"en", "error.general.close", "Close"},
    {"en", "error.general.later", "Later"},
    {"en", "error.file.invalid_file_type", "Invalid file type"},
    {"en", "error.file.file_too_large", "File is too large"},
    {"en", "error.file.total_size_exceeded", "Total file size exceeded the allowed limit"},
    {"en", "error.file.too_many_files", "Too many files uploaded"},
    {"en", "error.file.no_file_uploaded", "No file uploaded"},
    {"en", "error.file.upload_failed", "File upload failed"},
    {"en", "error.image_process.image_process_error", "Image processing error"},
    {"en", "error.image_process.invalid_request", "Invalid image process request"},
    {"en", "error.image_process.image_process_creation_failed", "Image process creation failed"},
    {"en", "error.image_process.image_process_update_failed", "Image process update failed"},
    {"en", "error.image_process.image_process_get_failed", "Get image process failed"},
    {"en", "error.image_process.image_process_not_found", "Image process not found"},
    {"en", "error.image_process.image_process_retry_failed", "Retry image process failed"},
    {"en", "error.image_crop_face.image_crop_failed", "Failed to crop image"},
    {"en", "error.image_crop_face.image_crop_face_get_failed", "Get image crop face failed"},
    {"en", "error.image_crop_face.image_crop_face_not_found", "Image crop face not found"},
    {"en", "error.image_crop_face.image_crop_face_creation_failed", "Image crop face creation failed"},
    {"en", "error.image_crop_face.image_crop_face_update_failed", "Image crop face update failed"},
    {"en", "error.image_crop_face.image_crop_face_retry_failed", "Retry image crop face failed"},
    {"en", "error.image_crop_face.missing_image_url_and_crop_face_id", "Missing image URL and crop face ID"},
    {"en", "error.image_crop_face.missing_image_url", "Missing image URL"},
    {"en", "error.image_crop_face.missing_crop_face_id", "Missing crop face ID"},
    {"en", "error.body_shape.body_shape_degree_exceeding_limit", "Body shape adjustment degree exceeds allowed limit"},
    {"en", "error.body_shape.body_shape_invalid_degree", "Invalid body shape adjustment degree"},
    {"en", "error.export.missing_ids", "Missing ids"},
    {"en", "error.export.missing_format", "Missing format"},
    {"en", "error.export.multiple_ids_not_allowed", "Multiple ids are not allowed"},
    {"en", "error.export.unsupported_format", "Unsupported format"},
    {"en", "error.export.file_query_failed", "File query failed"},
    {"en", "error.export.file_not_found", "File not found"},
    {"en", "error.export.file_download_failed", "File download failed"},
    {"en", "error.export.conversion_failed", "Conversion failed"},
    {"en", "error.export.export_failed", "Export failed"},
    {"en", "error.export.missing_image_input", "Missing image input"},
    {"en", "error.export.invalid_image_input", "Invalid image input"},
    {"en", "error.export.missing_id", "Missing id"},
    {"en", "error.export.invalid_mode", "Invalid mode"},
    {"en", "error.export.daily_export_limit_reached", "You've reached the daily export limit of {limit_export} images for the Free plan. Please come back tomorrow or upgrade your plan to continue."},
    {"en", "error.photoshop.not_found", "Check the Photoshop install folder in Preferences."},
    {"en", "error.photoshop.open_failed", "Could not open Photoshop. Check Automation permission (macOS) or try again."},
    {"en", "error.photoshop.download_failed", "Could not download the result image. Check your network and try again."},
    {"en", "error.photoshop.missing_base", "Uploaded image URL was not found. Apply again or wait for upload to finish, then open Photoshop."},
    {"en", "error.photoshop.missing_result", "No result image available to open in Photoshop."},
    {"en", "error.photoshop.unsupported_platform", "Open in Photoshop is only supported on macOS and Windows."},
    {"en", "error.photoshop.automation_denied", "Zarvi does not have Automation permission to control Photoshop. Enable it in System Settings and try again."},
    {"en", "error.photoshop.automation_permission_title", "Automation permission required"},
    {"en", "error.photoshop.open_automation_settings", "Open Automation Settings"},
    {"en", "error.photoshop.not_found_dialog_title", "Adobe Photoshop not found"},
    {"en", "error.photoshop.not_found_dialog_content", "Unable to determine the installation location of Adobe Photoshop on this device.\nPlease set the path to Photoshop.exe to use the open with Photoshop feature."},
    {"en", "error.photoshop.not_found_dialog_content_macos", "Unable to determine the installation location of Adobe Photoshop on this device.\nPlease set the path to Photoshop.app to use the open with Photoshop feature."},
    {"en", "error.photoshop.setup_now", "Set up now"},
    {"en", "error.photoshop.later", "Later"},
    {"en", "error.ai_addons.process_failed", "Current image is not compatible with this feature. Please upload a different image to continue."},
    {"en", "error.ai_addons.nsfw_content_detected_in_prompt", "🚫 UNSAFE - This prompt may generate inappropriate content."},
    {"en", "error.feedback.title", "Error"},
    {"en", "error.feedback.invalid_payload", "Main image URL is invalid. Please check the URL again."},
    {"en", "error.feedback.rate_limit", "You are sending feedback too fast. Please try again after 1 minute."},
    {"en", "general.or", "or"},
    {"en", "general.all", "All"},
    {"en", "general.appTitle", "Zarvi"},
    {"en", "general.submit", "Submit"},
    {"en", "general.name", "Name"},
    {"en", "general.hintName", "Enter your name"},
    {"en", "general.email", "Email"},
    {"en", "general.hintEmail", "Enter your mail"},
    {"en", "general.password", "Password"},
    {"en", "general.forgotPassword", "Forgot password"},
    {"en", "general.signWithGoogle", "Sign in with Google"},
    {"en", "general.signWithApple", "Sign in with Apple"},
    {"en", "general.backToLogin", "Back to log in"},
    {"en", "general.verifyEmail", "Verify email"},
    {"en", "general.hintPhoneNumber", "Enter your phone number"},
    {"en", "general.phoneNumber", "Phone Number"},
    {"en", "general.logout", "Logout"},
    {"en", "general.language", "Language"},
    {"en", "general.mustBeAtLeast6Characters", "Must be at least 6 characters"},
    {"en", "general.mustContainOneSpecialCharacter", "Must contain one special character"},
    {"en", "general.mustContainOneUppercaseLetter", "Password must contain at least 1 uppercase letter"},
    {"en", "general.mustContainOneNumber", "Must contain at least one number"},
    {"en", "general.notifications", "Notifications"},
    {"en", "general.helpAndSupport", "Help & Support"},
    {"en", "general.about", "About"},
    {"en", "general.vietnamese", "Vietnamese"},
    {"en", "general.english", "English"},
    {"en", "general.chinese", "Chinese"},
    {"en", "general.confirmPassword", "Confirm password"},
    {"en", "general.hintConfirmPassword", "Confirm your password"},
    {"en", "general.googleSignIn", "Google Sign-In"},
    {"en", "general.apply", "Apply"},
    {"en", "general.seeMore", "See more"},
    {"en", "general.cancel", "Cancel"},
    {"en", "general.delete", "Delete"},
    {"en", "general.retry", "Retry"},
    {"en", "general.newBadge", "new"},
    {"en", "general.second", "second"},
    {"en", "general.minute", "minute"},
    {"en", "general.hour", "hour"},
    {"en", "general.secondUnit", "s"},
    {"en", "general.minuteUnit", "m"},
    {"en", "general.hourUnit", "h"},
    {"en", "general.day", "day"},
    {"en", "general.selectDay", "Select days"},
    {"en", "general.update", "Update"},
    {"en", "general.updating", "Updating..."},
    {"en", "general.noImageSelected", "No image selected"},
    {"en", "general.imageUnavailable", "The image path has changed or the image is no longer available. Please upload the image again."},
    {"en", "general.refresh", "Refresh"},
    {"en", "general.fitToScreen", "Fit to screen"},
    {"en", "general.imageIndex", "Image"},
    {"en", "general.download", "Export file"},
    {"en", "general.downloading", "Exporting file..."},
    {"en", "general.downloaded", "File exported"},
    {"en", "general.addon", "AI Tools"},
    {"en", "general.upload", "Add Image"},
    {"en", "general.sendFeedback", "Send feedback"},
    {"en", "general.version", "Version: {version}"},
    {"en", "general.dailyQuota", "Daily Quota"},
    {"en", "general.exportQuota", "Export Quota"},
    {"en", "general.noInternetConnection", "No Internet Connection"},
    {"en", "general.cancelled", "Cancelled"},
    {"en", "general.compare", "Split-screen preview"},
    {"en", "general.taskManagerTitle", "Tasks"},
    {"en", "general.taskManagerTooltip", "Task manager"},
    {"en", "general.taskManagerPlaceholder", "Queue content will be added in a later step."},
    {"en", "general.taskManagerCardProcessing", "Processing"},
    {"en", "general.taskManagerCardCompleted", "Completed"},
    {"en", "general.taskManagerCardFailed", "Failed"},
    {"en", "general.taskManagerPauseAll", "Pause all"},
    {"en", "general.taskManagerResumeAll", "Resume all"},
    {"en", "general.taskManagerStartQueue", "Run queue"},
    {"en", "general.taskManagerCancelAll", "Cancel all"},
    {"en", "general.taskManagerDismissRow", "Cancel this task"},
    {"en", "general.taskManagerEmptyNoTasks", "No tasks yet"},
    {"en", "general.taskManagerEmptyNoContext", "There are no tasks in the queue right now"},
    {"en", "general.taskManagerEmptyNothingAtAll", "There are no tasks in the queue right now"},
    {"en", "general.taskManagerSectionAddon", "AI tools & queue"},
    {"en", "general.taskManagerSectionExport", "Export"},
    {"en", "general.taskManagerExportEmpty", "No export tasks yet"},
    {"en", "general.taskManagerExportCancelAll", "Cancel all exports"},
    {"en", "general.taskManagerExportCancelAllComingSoon", "This feature will be available in a future update"},
    {"en", "general.exportStatusWaitingLocal", "Waiting to export…"},
    {"en", "general.exportStatusDownloading", "Downloading image…"},
    {"en", "general.exportStatusSaving", "Saving file…"},
    {"en", "general.exportStatusBatch", "Image {current}/{total}"},
    {"en", "general.exportSavedToFolder", "Saved to: {folder}"},
    {"en", "general.exportOpenFolder", "Open folder"},
    {"en", "general.openInPhotoshop", "Open in Photoshop"},
    {"en", "general.openThisInPhotoshop", "Open this image in Photoshop"},
    {"en", "general.openSelectedImageInPhotoshopHint", "Open selected image in Adobe Photoshop."},
    {"en", "general.setupPhotoshopFolder", "Set Photoshop install folder"},
    {"en", "general.setupPhotoshopFolderHint", "Choose the Adobe Photoshop install folder in Preferences."},
    {"en", "general.photoshopAfterImageTip", "The \"After\" image of the selected image will be opened in Photoshop."},
    {"en", "general.photoshopOpening", "Opening Photoshop…"},
    {"en", "general.taskManagerAddonSectionHint", "Open an AI tool detail to manage the apply queue, pause, or cancel all"},
    {"en", "general.taskManagerImageBusy", "This image is processing or already queued — wait until it finishes or remove it from the queue before adding a new job"},
    {"en", "general.connectionError", "Unable to connect to the server. Please check your network connection and try again."},
    {"en", "validation.fieldIsRequired", "{fieldName} is required."},
    {"en", "validation.usernameIsRequired", "Please enter name."},
    {"en", "validation.usernameNotValid", "Name cannot contain numbers or special characters."},
    {"en", "validation.emailIsRequired", "Please enter email."},
    {"en", "validation.emailNotValid", "Email is not valid. Please check again."},
    {"en", "validation.passwordIsRequired", "Please enter password."},
    {"en", "validation.passwordMinLength", "Password must be at least 6 characters long."},
    {"en", "validation.passwordMaxLength", "Password must be at most 32 characters long."},
    {"en", "validation.passwordOneUppercase", "Password must contain at least one uppercase letter."},
    {"en", "validation.passwordOneNumber", "Password must contain at least one number."},
    {"en", "validation.passwordOneSpecial", "Password must contain at least one special character."},
    {"en", "validation.passwordNoVietnamese", "Password must not contain Vietnamese or special characters."},
    {"en", "validation.phoneIsRequired", "Please enter phone number."},
    {"en", "validation.phoneNotValid", "Invalid phone number format."},
    {"en", "validation.phoneLength", "Please enter phone number from 8 to 15 digits."},
    {"en", "validation.phoneSequential", "Phone number must not contain sequential digits."},
    {"en", "feedback.title", "Send feedback"},
    {"en", "feedback.subtitle", "Send screenshots and feedback content."},
    {"en", "feedback.currentScreen", "Current screen"},
    {"en", "feedback.currentScreenHint", "e.g., In settings > Profile"},
    {"en", "feedback.content", "Feedback content"},
    {"en", "feedback.contentHint", "Describe the problem you are experiencing in detail..."},
    {"en", "feedback.screenshots", "Screenshots"},
    {"en", "feedback.screenshotsHint", "Drag and drop images here or click to select\nMaximum 10 images, each < 10 MB, image/* only"},
    {"en", "feedback.currentScreenshot", "Current screenshot"},
    {"en", "feedback.currentScreenshotHint", "Drag and drop image here or click to select\nOnly 1 image, < 10 MB"},
    {"en", "feedback.mainImageUrl", "Main image URL"},
    {"en", "feedback.mainImageUrlHint", "https://..."},
    {"en", "feedback.logFile", "Log file (JSON)"},
    {"en", "feedback.optional", "optional"},
    {"en", "feedback.logFileHint", "{ \"key\": \"value\" }"},
    {"en", "feedback.agreeTerms", "I agree to the "},
    {"en", "feedback.terms", "terms of service"},
    {"en", "feedback.submit", "Send feedback"},
    {"en", "feedback.invalid_payload", "Main image URL is invalid. Please check the URL again."},
    {"en", "feedback.version", "Version: {version}"},
    {"en", "feedback.imageLimitTitle", "Image limit"},
    {"en", "feedback.imageLimitMessage", "You can only add a maximum of 10 images"},
    {"en", "feedback.imageSizeLimitTitle", "Image size"},
    {"en", "feedback.imageSizeLimitMessage", "You can only add images with a maximum size of 10 MB"},
    {"en", "feedback.mainImageLimitTitle", "Main image limit"},
    {"en", "feedback.mainImageLimitMessage", "You can only add a maximum of 1 main image"},
    {"en", "success.title", "Success"},
    {"en", "success.addImagesSuccess", "Added {count} images to the collection"},
    {"en", "success.addImagesGeneral", "Added {count} images"},
    {"en", "success.profile.updateProfile", "Update profile success"},
    {"en", "success.feedback.submitSuccess", "Feedback submitted successfully"},
    {"en", "formatter.editedSecondsAgo", "Edited {seconds} seconds ago"},
    {"en", "formatter.editedMinutesAgo", "Edited {minutes} mins ago"},
    {"en", "formatter.editedHoursAgo", "Edited {hours} hours ago"},
    {"en", "formatter.editedDaysAgo", "Edited {days} days ago"},
    {"en", "formatter.editedWeeksAgo", "Edited {weeks} weeks ago"},
    {"en", "formatter.editedMonthsAgo", "Edited {months} months ago"},
    {"en", "formatter.editedYearsAgo", "Edited {years} years ago"},
    {"en", "routes.home", "Home"},
    {"en", "routes.profile", "Profile"},
    {"en", "routes.previewSetting", "Preferences"},
    {"en", "routes.collection", "Collection"},
    {"en", "routes.library", "Library"},
    {"en", "routes.setting", "Setting"},
    {"en", "routes.addons", "AI Tools"},
    {"en", "routes.renderPhoto", "Rendered Photos"},
    {"en", "routes.favorites", "Favorites"},
    {"en", "routes.userPrompts", "Saved prompts"},
    {"en", "countries.vietnam", "Vietnam"},
    {"en", "countries.southKorea", "South Korea"},
    {"en", "countries.japan", "Japan"},
    {"en", "countries.china", "China"},
    {"en", "countries.taiwan", "Taiwan"},
    {"en", "countries.hongKong", "Hong Kong"},
    {"en", "countries.thailand", "Thailand"},
    {"en", "countries.singapore", "Singapore"},
    {"en", "countries.malaysia", "Malaysia"},
    {"en", "countries.indonesia", "Indonesia"},
    {"en", "countries.philippines", "Philippines"},
    {"en", "countries.myanmar", "Myanmar"},
    {"en", "countries.cambodia", "Cambodia"},
    {"en", "countries.laos", "Laos"},
    {"en", "countries.usa", "United States"},
    {"en", "countries.canada", "Canada"},
    {"en", "countries.australia", "Australia"},
    {"en", "countries.uk", "United Kingdom"},
    {"en", "countries.france", "France"},
    {"en", "countries.germany", "Germany"},
    {"en", "countries.czechRepublic", "Czech Republic"},
    {"en", "countries.poland", "Poland"},
    {"en", "countries.italy", "Italy"},
    {"en", "countries.spain", "Spain"},
    {"en", "countries.brazil", "Brazil"},
    {"en", "countries.mexico", "Mexico"},
    {"en", "countries.russia", "Russia"},
    {"en", "countries.netherlands", "Netherlands"},
    {"en", "countries.sweden", "Sweden"},
    {"en", "countries.norway", "Norway"},
    {"en", "countries.denmark", "Denmark"},
    {"en", "countries.switzerland", "Switzerland"},
    {"en", "countries.austria", "Austria"},
    {"en", "countries.belgium", "Belgium"},
    {"en", "countries.portugal", "Portugal"},
    {"en", "countries.greece", "Greece"},
    {"en", "countries.turkey", "Turkey"},
    {"en", "countries.india", "India"},
    {"en", "countries.pakistan", "Pakistan"},
    {"en", "countries.bangladesh", "Bangladesh"},
    {"en", "countries.sriLanka", "Sri Lanka"},
    {"en", "countries.nepal", "Nepal"},
    {"en", "countries.uae", "United Arab Emirates"},
    {"en", "countries.saudiArabia", "Saudi Arabia"},
    {"en", "countries.israel", "Israel"},
    {"en", "countries.egypt", "Egypt"},
    {"en", "countries.southAfrica", "South Africa"},
    {"en", "countries.nigeria", "Nigeria"},
    {"en", "countries.kenya", "Kenya"},
    {"en", "countries.argentina", "Argentina"},
    {"en", "countries.chile", "Chile"},
    {"en", "countries.colombia", "Colombia"},
    {"en", "countries.peru", "Peru"},
    {"en", "countries.venezuela", "Venezuela"},
    {"en", "countries.newZealand", "New Zealand"},
    // vi
    {"vi", "error.auth.user_not_found", "Người dùng không tồn tại"},
    {"vi", "error.auth.invalid_token", "Token không hợp lệ"},
    {"vi", "error.general.something_went_wrong", "Đã có lỗi xảy ra."},
    {"vi", "error.general.title", "Lỗi"},
    {"vi", "error.export.daily_export_limit_reached", "Bạn đã đạt giới hạn xuất {limit_export} ảnh/ngày của gói Free. Vui lòng quay lại vào ngày mai hoặc nâng cấp gói để tiếp tục."},
    {"vi", "error.photoshop.automation_denied", "Zarvi chưa được cấp quyền Automation để điều khiển Photoshop. Bật quyền trong Cài đặt hệ thống rồi thử lại."},
    {"vi", "error.ai_addons.nsfw_content_detected_in_prompt", "🚫 KHÔNG AN TOÀN - Mô tả này có khả năng tạo ra nội dung không phù hợp."},
    {"vi", "general.appTitle", "Zarvi"},
    {"vi", "general.secondUnit", "s"},
    {"vi", "general.minuteUnit", "m"},
    {"vi", "general.hourUnit", "h"},
    {"vi", "general.version", "Phiên bản: {version}"},
    {"vi", "general.exportStatusBatch", "Ảnh {current}/{total}"},
    {"vi", "general.exportSavedToFolder", "Đã xuất file vào: {folder}"},
    {"vi", "feedback.mainImageUrlHint", "https://..."},
    {"vi", "feedback.logFileHint", "{ \"key\": \"value\" }"},
    {"vi", "feedback.version", "Phiên bản: {version}"},
    {"vi", "validation.fieldIsRequired", "{fieldName} là bắt buộc."},
    {"vi", "success.addImagesSuccess", "Đã thêm {count} hình ảnh vào bộ sưu tập"},
    {"vi", "success.addImagesGeneral", "Đã thêm {count} hình ảnh"},
    {"vi", "formatter.editedSecondsAgo", "Sửa {seconds} giây trước"},
    {"vi", "formatter.editedMinutesAgo", "Sửa {minutes} phút trước"},
    {"vi", "formatter.editedHoursAgo", "Sửa {hours} giờ trước"},
    {"vi", "formatter.editedDaysAgo", "Sửa {days} ngày trước"},
    {"vi", "formatter.editedWeeksAgo", "Sửa {weeks} tuần trước"},
    {"vi", "formatter.editedMonthsAgo", "Sửa {months} tháng trước"},
    {"vi", "formatter.editedYearsAgo", "Sửa {years} năm trước"},
    // zh
    {"zh", "error.auth.user_not_found", "用户不存在"},
    {"zh", "error.auth.invalid_token", "无效的令牌"},
    {"zh", "error.general.something_went_wrong", "出错了。"},
    {"zh", "error.general.title", "错误"},
    {"zh", "error.export.daily_export_limit_reached", "您已达到免费套餐每日 {limit_export} 张图片的导出限制。请明天再来或升级套餐以继续。"},
    {"zh", "error.photoshop.automation_denied", "Zarvi 尚未获得控制 Photoshop 的自动化权限。请在系统设置中开启后重试。"},
    {"zh", "error.ai_addons.nsfw_content_detected_in_prompt", "🚫 不安全 - 此提示词可能会产生不当内容。"},
    {"zh", "general.appTitle", "Zarvi"},
    {"zh", "general.secondUnit", "秒"},
    {"zh", "general.minuteUnit", "分"},
    {"zh", "general.hourUnit", "小时"},
    {"zh", "general.version", "版本: {version}"},
    {"zh", "general.exportStatusBatch", "图片 {current}/{total}"},
    {"zh", "general.exportSavedToFolder", "已保存到：{folder}"},
    {"zh", "feedback.mainImageUrlHint", "https://..."},
    {"zh", "feedback.logFileHint", "{ \"key\": \"value\" }"},
    {"zh", "feedback.version", "版本：{version}"},
    {"zh", "validation.fieldIsRequired", "{fieldName}是必需的。"},
    {"zh", "success.addImagesSuccess", "已将 {count} 张图片添加到合集中"},
    {"zh", "success.addImagesGeneral", "已添加 {count} 张图片"},
    {"zh", "formatter.editedSecondsAgo", "编辑 {seconds} 秒前"},
    {"zh", "formatter.editedMinutesAgo", "编辑 {minutes} 分钟前"},
    {"zh", "formatter.editedHoursAgo", "编辑 {hours} 小时前"},
    {"zh", "formatter.editedDaysAgo", "编辑 {days} 天前"},
    {"zh", "formatter.editedWeeksAgo", "编辑 {weeks} 周前"},
    {"zh", "formatter.editedMonthsAgo", "编辑 {months} 个月前"},
    {"zh", "formatter.editedYearsAgo", "编辑 {years} 年前"},
};
// clang-format on

std::string joined(const QStringList& list)
{
    // Turns a list into one string, so that a single comparison covers length, order and content
    // and a failure prints both lists readably. {"a", "b"} gives "a|b" and an empty list gives "".
    // The entries themselves are expected to be free of the separator.
    return list.join(QLatin1Char('|')).toStdString();
}

// The retouching-process sub-groups of the error group and their English names.
struct ProcessGroup {
    // Appears twice in a process key, once as the sub-group and once as the start of the last
    // part: "makeup" leads to "error.makeup.makeup_process_not_found".
    const char* group;
    // Written as it opens an English sentence, with only the first letter in upper case. The
    // get-failed text has the name in mid-sentence and lowers it, so "Body shape" becomes "Get
    // body shape process failed".
    const char* name;
};

// The thirteen processes that both process tests run through. A row added here is at once held to
// the English rule and to the rule that its texts differ from those of the other processes. Texts
// of a sub-group that fall outside the rule, such as the two degree errors of body_shape, belong
// in kFixedTexts.
const ProcessGroup kProcessGroups[] = {
    {"makeup", "Makeup"},
    {"skin_lightening", "Skin lightening"},
    {"white_pink_skin", "White pink skin"},
    {"smooth_skin", "Smooth skin"},
    {"facial_detail", "Facial detail"},
    {"eyeliner", "Eyeliner"},
    {"eyelashes", "Eyelashes"},
    {"eyebrows", "Eyebrows"},
    {"eyeshadow", "Eyeshadow"},
    {"lipstick", "Lipstick"},
    {"blush", "Blush"},
    {"contacts", "Contacts"},
    {"body_shape", "Body shape"},
};

} // namespace

// Looks up each row of kFixedTexts in the map of its locale and compares the whole text. The
// Vietnamese and Chinese rows are only a selection of keys, so a wording change in another text of
// those locales is not noticed here; the tests further down check such texts by structure instead.
TEST(GeneralErrorTexts, FixedTextsShipExactly)
{
    for (const FixedText& fixed : kFixedTexts) {
        const QString key = QString::fromLatin1(fixed.key);
        // The map is fetched again for each row, so rows of different locales may stand in any
        // order.
        const QHash<QString, QString>& texts = shippedTexts(QString::fromLatin1(fixed.locale));
        // An absent key has to be told apart from a wrong text: QHash::value returns an empty
        // string for a key it does not hold, and the failure would then read as if an empty text
        // had shipped.
        if (!texts.contains(key)) {
            // ADD_FAILURE marks the test as failed without leaving it, so one run lists every
            // missing key of the table.
            ADD_FAILURE() << fixed.locale << " lacks " << fixed.key;
            // Without this the same key would be reported a second time by the comparison below.
            continue;
        }
        // Both sides are std::string so that gtest prints the two texts readably when they differ.
        // The comparison is exact: a changed full stop, space or letter case fails.
        EXPECT_EQ(texts.value(key).toStdString(), std::string(fixed.text)) << fixed.locale << " " << fixed.key;
    }
}

// Derives keys and English texts from the group and name of each process instead of listing them.
// For "smooth_skin" and "Smooth skin", the key
// "error.smooth_skin.smooth_skin_process_update_failed" must read "Smooth skin process update
// failed". Only the English wording is fixed this way; the other locales are checked here for the
// shared missing-image text, and in the next test for texts that differ.
TEST(GeneralErrorTexts, ProcessErrorsFollowTheirRule)
{
    for (const ProcessGroup& process : kProcessGroups) {
        const QString group = QString::fromLatin1(process.group);
        const QString name = QString::fromLatin1(process.name);
        // QString::arg replaces every occurrence of the lowest marker, so one call fills both
        // places: "blush" gives "error.blush.blush". The endings added below begin with an
        // underscore, which completes the last part of the key.
        const QString prefix = QStringLiteral("error.%1.%1").arg(group);
        // The keys and texts depend on the current process, so the table is rebuilt in each round.
        // The missing-image entry must stay first, because the locale loop below refers to it as
        // cases[0]. Its key carries the group only once, as in
        // "error.makeup.missing_required_fields", which is why it does not use the prefix.
        const struct {
            QString key;
            QString english;
        } cases[] = {
            {QStringLiteral("error.%1.missing_required_fields").arg(group),
             QStringLiteral("Your uploaded image not found")},
            {prefix + QStringLiteral("_process_creation_failed"), name + QStringLiteral(" process creation failed")},
            {prefix + QStringLiteral("_process_update_failed"), name + QStringLiteral(" process update failed")},
            {prefix + QStringLiteral("_process_get_failed"),
             QStringLiteral("Get ") + name.toLower() + QStringLiteral(" process failed")},
            {prefix + QStringLiteral("_process_not_found"), name + QStringLiteral(" process not found")},
        };
        // This loop fixes the English texts. The locale loop after it fixes no wording but takes
        // the makeup text of the same locale as the reference, so the round for makeup compares
        // that text with itself and the other twelve rounds do the real checking.
        for (const auto& c : cases)
            EXPECT_EQ(textOf("en", c.key).toStdString(), c.english.toStdString()) << c.key.toStdString();
        // The missing-image message is one text for the whole family in every locale.
        for (const char* locale : kLocales)
            EXPECT_EQ(textOf(locale, cases[0].key).toStdString(),
                      textOf(locale, "error.makeup.missing_required_fields").toStdString())
                << locale << " " << process.group;
    }
}

// Assumes nothing about the wording, which makes it fit for all locales: it only asks for 13 x 4 =
// 52 texts per locale that are filled and differ from one another. The missing-image key is left
// out of the endings on purpose, since the previous test requires that text to be the same for
// every process.
TEST(GeneralErrorTexts, ProcessErrorsNameTheirOwnProcess)
{
    // Each failure of each process reads differently in every locale: a text copied
    // from another process (or from another failure of the same one) is caught here.
    const char* const suffixes[] = {"_process_creation_failed", "_process_update_failed", "_process_get_failed",
                                    "_process_not_found"};
    // The endings above repeat those of the previous test. A new kind of process failure has to be
    // added in both places to be checked for its English wording and for being distinct.
    for (const char* locale : kLocales) {
        // Starts empty for each locale, so only texts within one locale are compared. A text that
        // equals its English counterpart is the concern of LocalesAreTranslated.
        QStringList all;
        for (const ProcessGroup& process : kProcessGroups) {
            for (const char* suffix : suffixes) {
                // Gives for example "error.lipstick.lipstick_process_get_failed". The ending is
                // added after arg has run, so it plays no part in the replacement.
                const QString key =
                    QStringLiteral("error.%1.%1").arg(QString::fromLatin1(process.group)) + QString::fromLatin1(suffix);
                const QString text = textOf(locale, key);
                // A failed check does not end the loop. An empty text is also added to the list,
                // so a second empty one in the same locale is reported both as empty and as a
                // repeat.
                EXPECT_FALSE(text.isEmpty()) << locale << " " << key.toStdString();
                // The comparison is exact and looks only at texts seen earlier, so of two equal
                // texts the failure names the later one. The one it was copied from has to be
                // looked for among the processes and endings before it.
                EXPECT_FALSE(all.contains(text)) << locale << " " << key.toStdString() << " repeats another text";
                // Must come after the check above; added earlier, every text would be found in the
                // list and reported as a repeat of itself.
                all << text;
            }
        }
    }
}

// Works on the raw lines of each group as well as on the parsed map, because the map alone cannot
// show a line that failed to parse, a key written twice or a changed order. The Vietnamese lines
// set the expected key sequence. Vietnamese also goes through the locale loop: its key comparison
// is then trivially true, but its lines still get the checks on form, parsing and empty text.
TEST(GeneralErrorTexts, EveryKeyHasATextInEveryLocale)
{
    for (const char* group : kGroups) {
        // The locale files are expected to share one key order, and this list provides it. Moving
        // or adding a key in Vietnamese therefore means doing the same in English and Chinese.
        const QStringList baseLines = groupLines("vi", group);
        // This has to be fatal. With no base lines the expected key list would be empty, and a
        // locale that lacks the group as well would compare equal without anything having been
        // checked. It ends the whole test, so the groups after the failing one are not examined in
        // that run.
        ASSERT_FALSE(baseLines.isEmpty()) << group;
        // Collected in line order and not sorted, since the final comparison is meant to notice
        // order too.
        QStringList baseKeys;
        for (const QString& line : baseLines)
            baseKeys << keyOfLine(line);
        for (const char* locale : kLocales) {
            // Built afresh for each locale and group, in line order like baseKeys.
            QStringList keys;
            for (const QString& line : groupLines(locale, group)) {
                // Only the first character counts, so a '#' later in the line, for instance within
                // a text, is accepted.
                EXPECT_FALSE(line.startsWith(QLatin1Char('#'))) << locale << ": " << line.toStdString();
                const QString key = keyOfLine(line);
                // Added whether or not the line passes the other checks, so the list mirrors the
                // lines one to one. A key that stands twice in one locale stays visible: "a|a|b"
                // does not equal "a|b", whereas a map would have merged the two.
                keys << key;
                // A line that does not parse as key and JSON string is missing from the reader's map.
                EXPECT_TRUE(shippedTexts(QString::fromLatin1(locale)).contains(key))
                    << locale << ": unreadable line " << line.toStdString();
                // A separate check from the one above: a line can parse well and still hold an
                // empty string, in which case its key is in the map but there is nothing to show.
                EXPECT_FALSE(textOf(locale, key).isEmpty()) << locale << " " << key.toStdString();
            }
            // Missing, extra, doubled and reordered keys all fail in this one comparison, as
            // "a|c|b" differs from "a|b|c". The message prints both full sequences; the first
            // place where they part is the line to look at.
            EXPECT_EQ(joined(keys), joined(baseKeys)) << locale << " " << group << ": keys differ from the base locale";
        }
    }
}

// A parameter that is misspelt or dropped in a translation would not be filled in as it is in the
// other locales. The test takes the placeholders of each Vietnamese text and requires the same
// ones in English and Chinese, then checks the total number of texts that have any.
TEST(GeneralErrorTexts, PlaceholdersAgreeAcrossLocales)
{
    // Counts texts and not placeholders: general.exportStatusBatch has both {current} and {total}
    // but adds one. The total guards against a case the comparison cannot see, a parameter lost
    // from all three locales at once. Adding or removing a text with parameters means changing the
    // expected 15 and the tally per group above it.
    int parametrised = 0;
    for (const char* group : kGroups) {
        // Only keys present in Vietnamese are visited. A key that exists in another locale alone
        // is caught by EveryKeyHasATextInEveryLocale.
        for (const QString& line : groupLines("vi", group)) {
            const QString key = keyOfLine(line);
            // The check for repeats below uses adjacent_find, which only sees equal neighbours, so
            // it relies on this list having equal placeholders side by side. The comparison of
            // joined lists likewise depends on placeholdersOf giving the same order for texts
            // whose sentences are built differently.
            const QStringList base = placeholdersOf(textOf("vi", key));
            if (!base.isEmpty())
                ++parametrised;
            // Each parameter occurs once in a text.
            EXPECT_EQ(std::adjacent_find(base.begin(), base.end()), base.end()) << "vi " << key.toStdString();
            // Vietnamese is left out because it is the reference. Texts without parameters are
            // compared too, so a stray placeholder in a translation fails against the empty base
            // list. So does a missing one: without {count}, the English success.addImagesGeneral
            // would give "" against a filled list.
            for (const char* locale : {"en", "zh"})
                EXPECT_EQ(joined(placeholdersOf(textOf(locale, key))), joined(base))
                    << locale << " " << key.toStdString();
        }
    }
    // general: 3, feedback: 1, formatter: 7, validation: 1, success: 2, error: 1.
    EXPECT_EQ(parametrised, 15);
    // The braces of the JSON example are no placeholder.
    for (const char* locale : kLocales)
        EXPECT_TRUE(placeholdersOf(textOf(locale, "feedback.logFileHint")).isEmpty()) << locale;
}

// Checks that certain texts keep their two-line shape in every locale, and that the facts which
// must survive translation, the upload limits and the program file names, are still in them.
TEST(GeneralErrorTexts, LineBreaksPerLocale)
{
    // kFixedTexts already pins the line break of these four texts, but for English alone. Listing
    // the keys here carries the rule over to Vietnamese and Chinese, whose wording is left free.
    const char* const twoLineKeys[] = {
        "error.photoshop.not_found_dialog_content",
        "error.photoshop.not_found_dialog_content_macos",
        "feedback.screenshotsHint",
        "feedback.currentScreenshotHint",
    };
    for (const char* locale : kLocales) {
        // Exactly one break is required, which the checks on the drop zones build on: they read
        // everything after the first break as the line that states the limits.
        for (const char* key : twoLineKeys)
            EXPECT_EQ(textOf(locale, key).count(QLatin1Char('\n')), 1) << locale << " " << key;
        // The second lines of the drop zones state the limits.
        const QString screenshots = textOf(locale, "feedback.screenshotsHint").section(QLatin1Char('\n'), 1);
        EXPECT_TRUE(screenshots.contains(QLatin1String("10 MB")) && screenshots.contains(QLatin1String("10")))
            << locale;
        // With a start of 1 and no end, section returns all that follows the first break, and an
        // empty string if there is none. Limits that slipped into the first line are therefore not
        // found by the check below.
        const QString mainImage = textOf(locale, "feedback.currentScreenshotHint").section(QLatin1Char('\n'), 1);
        // In English this part reads "Only 1 image, < 10 MB". The number has to be a digit, so a
        // translation that spells out the size or writes it without the space does not pass.
        EXPECT_TRUE(mainImage.contains(QLatin1String("1")) && mainImage.contains(QLatin1String("10 MB"))) << locale;
        // The editor-not-found dialog names the program file of its platform.
        EXPECT_TRUE(textOf(locale, "error.photoshop.not_found_dialog_content").contains(QLatin1String("Photoshop.exe")))
            << locale;
        // The counterpart for macOS. Since each of the two keys is held to its own file name,
        // texts swapped between them fail on both checks.
        EXPECT_TRUE(
            textOf(locale, "error.photoshop.not_found_dialog_content_macos").contains(QLatin1String("Photoshop.app")))
            << locale;
    }
}

// Guards characters that are easily changed in translation but matter once a text is joined to
// another one or filled with a value: leading signs, closing spaces, the kind of ellipsis, and the
// colon and spacing before a parameter. The first loop holds for all locales, the lines after it
// state where Chinese differs, and the last loop returns to rules common to all.
TEST(GeneralErrorTexts, PunctuationRules)
{
    for (const char* locale : kLocales) {
        // The link text follows on the same line.
        EXPECT_TRUE(textOf(locale, "feedback.agreeTerms").endsWith(QLatin1Char(' '))) << locale;
        // The escaped bytes are the UTF-8 form of the sign that opens this text in kFixedTexts,
        // followed by a space. They need fromUtf8: read as Latin-1 they would become four separate
        // characters and match nothing.
        EXPECT_TRUE(textOf(locale, "error.ai_addons.nsfw_content_detected_in_prompt")
                        .startsWith(QString::fromUtf8("\xF0\x9F\x9A\xAB ")))
            << locale;
        // The app name has to open the sentence in every locale, whatever the word order of the
        // language, and keeps its spelling and letter case.
        EXPECT_TRUE(textOf(locale, "error.photoshop.automation_denied").startsWith(QLatin1String("Zarvi"))) << locale;
        // The name is not translated. The fixed table has the same rows for the present locales;
        // this check follows kLocales, so it also covers a locale added later.
        EXPECT_EQ(textOf(locale, "general.appTitle").toStdString(), "Zarvi") << locale;
        // Texts that trail off with the ellipsis character keep it, once, in every locale.
        for (const char* key : {"general.exportStatusWaitingLocal", "general.exportStatusDownloading",
                                "general.exportStatusSaving", "general.photoshopOpening"}) {
            const QString text = textOf(locale, key);
            // This is the single character U+2026, not three full stops. Other texts, such as
            // "Updating..." in English, do use full stops and are deliberately not in this list of
            // keys.
            EXPECT_TRUE(text.endsWith(QChar(0x2026))) << locale << " " << key;
            // Ending with the character is not enough: a doubled ellipsis, common in Chinese
            // typography, also ends with it and is only caught by the count.
            EXPECT_EQ(text.count(QChar(0x2026)), 1) << locale << " " << key;
            // Searches the whole text, so three full stops before the closing character, or
            // elsewhere in the sentence, fail as well.
            EXPECT_FALSE(text.contains(QLatin1String("..."))) << locale << " " << key;
        }
    }
    // The folder must come last, after an ASCII colon and one space, as in "Saved to: {folder}".
    // Text placed after the parameter would fail, since the check is on the end of the string.
    EXPECT_TRUE(textOf("en", "general.exportSavedToFolder").endsWith(QLatin1String(": {folder}")));
    EXPECT_TRUE(textOf("vi", "general.exportSavedToFolder").endsWith(QLatin1String(": {folder}")));
    // Chinese uses the full-width colon and no space before the folder, so it cannot share the
    // check of the two lines above. The escaped bytes are that colon in UTF-8; the last escape
    // ends at the brace, which is not a hexadecimal digit.
    EXPECT_TRUE(textOf("zh", "general.exportSavedToFolder").endsWith(QString::fromUtf8("\xEF\xBC\x9A{folder}")));
    EXPECT_TRUE(textOf("zh", "validation.fieldIsRequired").startsWith(QLatin1String("{fieldName}")));
    // Completes the line above, which would also accept a space after the parameter. The Chinese
    // sentence continues directly, as in "{fieldName}是必需的。", while English and Vietnamese have a
    // space there.
    EXPECT_FALSE(textOf("zh", "validation.fieldIsRequired").startsWith(QLatin1String("{fieldName} ")));
    for (const char* locale : kLocales) {
        // Here Chinese does use the ASCII colon and a space, "版本: {version}". The key
        // feedback.version is not part of this rule: its Chinese text has the full-width colon, as
        // the fixed table shows. The two should not be unified without changing the table as well.
        EXPECT_TRUE(textOf(locale, "general.version").endsWith(QLatin1String(": {version}"))) << locale;
        // Asks for a space before the counter, none around the slash and nothing after the total,
        // as in "Image {current}/{total}" and "图片 {current}/{total}".
        EXPECT_TRUE(textOf(locale, "general.exportStatusBatch").endsWith(QLatin1String(" {current}/{total}")))
            << locale;
    }
}

// Records which keys carry the same text and which must not. Every comparison stays within one
// locale. Whoever rewords one key of an equal pair has to change its partner in the same locale
// too; the unequal pairs at the end stop two messages from being merged by accident.
TEST(GeneralErrorTexts, SharedWordingStaysShared)
{
    for (const char* locale : kLocales) {
        // The two sign-in services report missing fields with one message, so a correction made
        // for one of them must also reach the other.
        EXPECT_EQ(textOf(locale, "error.google.missing_required_fields").toStdString(),
                  textOf(locale, "error.apple.missing_required_fields").toStdString())
            << locale;
        // Two sub-groups each have their own title key but show the same word: "Error", "Lỗi" and
        // "错误" in the three locales.
        EXPECT_EQ(textOf(locale, "error.general.title").toStdString(),
                  textOf(locale, "error.feedback.title").toStdString())
            << locale;
        // A sample address and not a phrase, so it stays as it is in every locale;
        // LocalesAreTranslated exempts it for the same reason.
        EXPECT_EQ(textOf(locale, "feedback.mainImageUrlHint").toStdString(), "https://...") << locale;
        // A sample of the expected input, compared down to its quotes and inner spaces. The
        // placeholder test relies on it too, as the example of braces that do not mark a
        // parameter.
        EXPECT_EQ(textOf(locale, "feedback.logFileHint").toStdString(), "{ \"key\": \"value\" }") << locale;
        // Both keys describe an empty queue with one sentence. The similar
        // general.taskManagerEmptyNoTasks is not part of the pair; its English text is the shorter
        // "No tasks yet".
        EXPECT_EQ(textOf(locale, "general.taskManagerEmptyNoContext").toStdString(),
                  textOf(locale, "general.taskManagerEmptyNothingAtAll").toStdString())
            << locale;
    }
    // Two face errors read apart in English but are one message in Vietnamese.
    EXPECT_NE(textOf("en", "error.general.face_not_found"),
              textOf("en", "error.image_crop_face.image_crop_face_not_found"));
    // Rewording one of these in Vietnamese means rewording both. Chinese is not mentioned on
    // either side, so this test leaves open whether its two texts are equal.
    EXPECT_EQ(textOf("vi", "error.general.face_not_found").toStdString(),
              textOf("vi", "error.image_crop_face.image_crop_face_not_found").toStdString());
    // The feedback dialog's own invalid-URL text matches the service error in English only.
    EXPECT_EQ(textOf("en", "feedback.invalid_payload"), textOf("en", "error.feedback.invalid_payload"));
    // A text copied from one of these keys to the other would still pass the checks on keys,
    // placeholders and translation, because it would be filled, free of parameters and not
    // English. This comparison is what catches it.
    EXPECT_NE(textOf("vi", "feedback.invalid_payload"), textOf("vi", "error.feedback.invalid_payload"));
    // The same rule for Chinese, so an edit to either Chinese text must keep the two apart.
    EXPECT_NE(textOf("zh", "feedback.invalid_payload"), textOf("zh", "error.feedback.invalid_payload"));
}

// Finds forgotten translations by comparing each text with the English one of the same key. It
// only detects full equality: a translation that keeps an English word, such as the plan name
// "Free" in the Vietnamese export limit, passes, and so does one that is merely half translated.
// Two kinds of text are passed over, the keys listed below and those without a Latin word of three
// letters.
TEST(GeneralErrorTexts, LocalesAreTranslated)
{
    // Apart from the texts that are the same everywhere, a Vietnamese or Chinese text
    // that equals the English one is a text left untranslated.
    const QStringList sameEverywhere = {
        QStringLiteral("general.appTitle"),
        QStringLiteral("general.secondUnit"),
        QStringLiteral("general.minuteUnit"),
        QStringLiteral("general.hourUnit"),
        QStringLiteral("feedback.mainImageUrlHint"),
        QStringLiteral("feedback.logFileHint"),
        QStringLiteral("general.email"),
    };
    // Three Latin letters in a row, anywhere in the text, make it worth comparing. "All"
    // qualifies, while "or" has only two and is skipped. The names inside placeholders count as
    // well, so a text is not skipped merely because its longest word stands between braces.
    const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{3,}"));
    // The countries group is included but treated differently in the branch below: it is compared
    // in Chinese only, which writes the names in its own script.
    for (const char* group : kGroups) {
        // The English lines drive this test, unlike the two tests above that start from
        // Vietnamese. The key lists are the same once EveryKeyHasATextInEveryLocale passes.
        for (const QString& line : groupLines("en", group)) {
            const QString key = keyOfLine(line);
            // An exempt key is skipped for both Vietnamese and Chinese, even if only one of them
            // equals English. general.secondUnit is "s" in Vietnamese but "秒" in Chinese; the
            // Chinese text is then guarded by its row in kFixedTexts and not here.
            if (sameEverywhere.contains(key))
                continue;
            const QString english = textOf("en", key);
            // Without such a run of letters there is too little text to tell a translation from a
            // copy, so equal strings are not counted as a failure.
            if (!english.contains(latinWord))
                continue;
            // Country names that Vietnamese writes like English.
            if (key.startsWith(QLatin1String("countries.")))
                EXPECT_NE(textOf("zh", key), english) << "zh " << key.toStdString();
            else
                for (const char* locale : {"vi", "zh"})
                    EXPECT_NE(textOf(locale, key), english) << locale << " " << key.toStdString();
        }
    }
}
