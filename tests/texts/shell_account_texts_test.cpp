// Checks of the shipped texts of the shell, sign-in, account, profile, gallery,
// export, editor and settings groups in all three locales.
#include "tests/texts/text_data.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace zarvi::test;

// The base locale is chosen by the literal "vi" inside the tests, not by its place in this array.
// Adding a locale here widens only the tests that loop over the array.
// PlaceholdersAgreeAcrossLocales spells out "en" and "zh", LineBreaksPerLocale keeps one count
// field for each locale, and EnglishOnlyFlatKey names the locales one by one, so those need an
// edit of their own, as does kFixedTexts if the new locale has pinned wording.
const char* const kLocales[] = {"vi", "en", "zh"};

// The text groups these checks cover, in tree order.
const char* const kGroups[] = {
    "collections",
    "renderPhoto",
    "fullScreenLoader",
    "panelTools",
    "skinRetouch",
    "makeup",
    "languageSelection",
    "welcome",
    "login",
    "register",
    "forgetPassword",
    "resetPassword",
    "resetPasswordSuccessfully",
    "verifyEmail",
    "verifyCodeResent",
    "registerSuccessfully",
    "profile",
    "export",
    "edit",
    "previewSetting",
    "processingComplete",
    "addonImage",
    "enhanceForm",
    "reflectedGlassForm",
    "addDetailForm",
    "desktopNotification",
    "appUpdate",
};

// One row pins one text in one locale, so a key pinned in all three languages takes three rows, as
// "collections.allAlbums" does. Where a key has no row for a locale, FixedTextsShipExactly says
// nothing about its wording there; the group tests still compare its key and placeholders if its
// group is in kGroups. The fields point to string literals, which live as long as the program, so
// a row owns no memory.
struct FixedText {
    // A code from kLocales, in plain ASCII because the test widens it with fromLatin1. It also
    // opens the failure message, which is how a reader tells apart rows that share a key.
    const char* locale;
    // The full dotted path with the group in front, such as "profile.changePassword.title". The
    // path is looked up whole, as one string in a flat map, so a shortened path counts as a
    // missing key.
    const char* key;
    // Held as UTF-8, because the test compares it with the UTF-8 bytes that toStdString() yields;
    // this file must therefore be saved and compiled as UTF-8. No Unicode normalisation takes
    // place: an accented Vietnamese letter typed as a base letter plus combining marks differs
    // from the same letter typed as one code point, even though both look alike on screen.
    const char* text;
};

// Texts whose wording is fixed: they must ship exactly like this (blanks at
// either end, line breaks and placeholders included).
// clang-format off
const FixedText kFixedTexts[] = {
    // en
    {"en", "collections.allAlbums", "All albums ({count})"},
    {"en", "collections.createProject", "Create project"},
    {"en", "collections.renameCollection", "Rename"},
    {"en", "collections.deleteCollection", "Delete"},
    {"en", "collections.trash", "Trash"},
    {"en", "collections.welcomeToZarvi", "Welcome to Zarvi"},
    {"en", "collections.getStartedByCreateFolder", "Get started by create a folder"},
    {"en", "collections.clickToImport", "Click to import "},
    {"en", "collections.orDragAndDropFolder", "or drag and drop folder"},
    {"en", "collections.supportForImages", "Support for images (PNG, JPG or ...)"},
    {"en", "renderPhoto.title", "Rendered Photos"},
    {"en", "renderPhoto.subTitle", "Transform your photos with powerful AI tools"},
    {"en", "renderPhoto.noPhotosFound", "No photos created"},
    {"en", "renderPhoto.loadingList", "Loading photos..."},
    {"en", "renderPhoto.loadFailedHint", "Could not load the list. Check your network connection and try again."},
    {"en", "renderPhoto.detailTitle", "Photo Detail"},
    {"en", "renderPhoto.before", "Before"},
    {"en", "renderPhoto.beforeLoading", "Before (loading...)"},
    {"en", "renderPhoto.after", "After"},
    {"en", "renderPhoto.imageUnavailable", "Image unavailable"},
    {"en", "renderPhoto.loadingImage", "Loading image..."},
    {"en", "renderPhoto.photoInfo", "Photo Info"},
    {"en", "renderPhoto.fileName", "File name"},
    {"en", "renderPhoto.status", "Status"},
    {"en", "renderPhoto.started", "Started"},
    {"en", "renderPhoto.finished", "Finished"},
    {"en", "renderPhoto.renderTime", "Render time"},
    {"en", "renderPhoto.editAgain", "Try again"},
    {"en", "renderPhoto.share", "Share"},
    {"en", "renderPhoto.renderCreate", "Created Date"},
    {"en", "renderPhoto.success", "Success"},
    {"en", "renderPhoto.noImageUrlToShare", "No URL to share."},
    {"en", "renderPhoto.copyUrlSuccess", "Copied image link to clipboard."},
    {"en", "renderPhoto.copyUrlFailed", "Failed to copy image link."},
    {"en", "renderPhoto.addonNotFound", "Could not identify a suitable AI tool from this rendered image."},
    {"en", "renderPhoto.deletePhotoNotFound", "Could not identify the image to delete."},
    {"en", "renderPhoto.deletePhotoSuccess", "Deleted image from the current list."},
    {"en", "renderPhoto.savePhotoSuccessWithFilePath", "Saved to: {filePath}"},
    {"en", "renderPhoto.missingImageOriginId", "Missing imageOriginId for export."},
    {"en", "renderPhoto.savePhotoSuccessWithFileName", "Saved: {fileName}"},
    {"en", "renderPhoto.prompt", "Prompt"},
    {"en", "renderPhoto.template", "Template"},
    {"en", "renderPhoto.lightPosition", "Light position"},
    {"en", "renderPhoto.referenceImage", "Reference image"},
    {"en", "renderPhoto.restoreSettings", "Restore options"},
    {"en", "renderPhoto.ratioLabel", "Aspect Ratio"},
    {"en", "fullScreenLoader.areYouSureToDeleteThisItem", "Are you sure to delete this item?"},
    {"en", "fullScreenLoader.thisWillBeCompleteDeleteAndNotInTrash", "This will be complete delete and not in trash!"},
    {"en", "fullScreenLoader.yesDelete", "Yes, Delete"},
    {"en", "fullScreenLoader.cancel", "Cancel"},
    {"en", "fullScreenLoader.enterNewCollectionName", "Enter new collection name"},
    {"en", "fullScreenLoader.renameCollection", "Rename"},
    {"en", "fullScreenLoader.confirm", "Confirm"},
    {"en", "fullScreenLoader.sendingVerificationCode", "Sending verification code..."},
    {"en", "fullScreenLoader.updatingPassword", "Updating password..."},
    {"en", "fullScreenLoader.loggingIn", "Logging you in..."},
    {"en", "fullScreenLoader.registeringAccount", "Registering account..."},
    {"en", "fullScreenLoader.areYouSureToLogout", "Are you sure you want to log out?"},
    {"en", "fullScreenLoader.logout", "Logout"},
    {"en", "fullScreenLoader.leaveAiProcessingTitle", "Image is being processed"},
    {"en", "fullScreenLoader.leaveAiProcessingSubtitle", "If you leave, this process will be cancelled."},
    {"en", "fullScreenLoader.leaveExportTitle", "Image is being exported"},
    {"en", "fullScreenLoader.leaveExportSubtitle", "Leaving the app now will cancel the image export. Do you want to continue?"},
    {"en", "fullScreenLoader.stayButton", "Stay"},
    {"en", "fullScreenLoader.leaveButton", "Leave"},
    {"en", "fullScreenLoader.exitingApp", "Closing app..."},
    {"en", "fullScreenLoader.supportTitle", "Support"},
    {"en", "fullScreenLoader.maintenanceTitle", "System Maintenance"},
    {"en", "fullScreenLoader.maintenanceDefaultMessage", "The system is currently undergoing maintenance. Please try again later."},
    {"en", "fullScreenLoader.maintenanceEstimatedEnd", "Estimated completion: {time}"},
    {"en", "fullScreenLoader.maintenanceCheckAgain", "Check again"},
    {"en", "fullScreenLoader.maintenanceExitApp", "Exit app"},
    {"en", "fullScreenLoader.maintenanceStillActive", "The system is still under maintenance. Please try again later."},
    {"en", "fullScreenLoader.maintenanceRestored", "System is now back online."},
    {"en", "panelTools.skinRetouch", "Skin retouch"},
    {"en", "panelTools.makeup", "Makeup"},
    {"en", "panelTools.eye", "Eye"},
    {"en", "panelTools.lip", "Lip"},
    {"en", "panelTools.bodyShape", "Body shape"},
    {"en", "panelTools.history", "History"},
    {"en", "skinRetouch.skinSmooth", "Skin smooth"},
    {"en", "skinRetouch.skinLightening", "Skin lightening"},
    {"en", "skinRetouch.skinWhitePink", "Skin white pink"},
    {"en", "skinRetouch.facialDetail", "Facial detail"},
    {"en", "makeup.template", "Template"},
    {"en", "makeup.male", "Male"},
    {"en", "makeup.female", "Female"},
    {"en", "makeup.face", "Face"},
    {"en", "languageSelection.title", "Select Language"},
    {"en", "languageSelection.subtitle", "Choose your preferred language to continue"},
    {"en", "languageSelection.continueButton", "Continue"},
    {"en", "welcome.title", "Welcome to Zarvi"},
    {"en", "welcome.subtitle", "Streamline your editing workflow to deliver professional-quality results with fewer steps."},
    {"en", "welcome.explore", "Explore"},
    {"en", "login.biometricReason", "Please authenticate to view the password"},
    {"en", "login.title", "Log in to your account"},
    {"en", "login.subTitle", "Welcome back! Please enter your details."},
    {"en", "login.rememberMe", "Remember for {days} days"},
    {"en", "login.signIn", "Sign in"},
    {"en", "login.signUp", "Sign up"},
    {"en", "login.dontHaveAccount", "Don't have an account?"},
    {"en", "register.title", "Create an account"},
    {"en", "register.subTitle", "Welcome back! Please enter your details."},
    {"en", "register.haveAAccount", "Already have an account?"},
    {"en", "forgetPassword.title", "Forgot password"},
    {"en", "forgetPassword.subTitle", "No worries, we'll send you reset instructions."},
    {"en", "resetPassword.title", "Set new password"},
    {"en", "resetPassword.subTitle", "Your new password must be different to previously used passwords."},
    {"en", "resetPasswordSuccessfully.title", "Password reset"},
    {"en", "resetPasswordSuccessfully.subTitle", "Your password has been successfully reset. Click below to log in magically."},
    {"en", "resetPasswordSuccessfully.continueButton", "Continue"},
    {"en", "verifyEmail.title", "Check your email"},
    {"en", "verifyEmail.subTitle", "We sent a verification link to"},
    {"en", "verifyEmail.dontReceiveEmail", "Didn't receive the email?"},
    {"en", "verifyEmail.clickResend", "Click to resend"},
    {"en", "verifyEmail.resendCode", "Resend code in {seconds} s"},
    {"en", "verifyCodeResent.title", "Verification code resent"},
    {"en", "verifyCodeResent.subTitle", "Verification code sent to your email."},
    {"en", "verifyCodeResent.subTitleRegister", "Verification code resent. Check your email to complete registration."},
    {"en", "registerSuccessfully.title", "Sign up successfully!"},
    {"en", "registerSuccessfully.subTitle", "Just one more step! Complete the registration form and payment to get started."},
    {"en", "registerSuccessfully.getStarted", "Get Started"},
    {"en", "registerSuccessfully.emailVerificationMessage", "Please check your email to verify your account."},
    {"en", "profile.profileDetail", "Profile Detail"},
    {"en", "profile.name", "Full name"},
    {"en", "profile.email", "Email"},
    {"en", "profile.phone", "Phone"},
    {"en", "profile.country", "Country"},
    {"en", "profile.selectCountry", "Select country"},
    {"en", "profile.selectQuality", "Select quality"},
    {"en", "profile.avatar", "Avatar"},
    {"en", "profile.avatarHint", "JPG, PNG max 5MB"},
    {"en", "profile.enterName", "Enter name"},
    {"en", "profile.enterEmail", "Enter email"},
    {"en", "profile.enterPhone", "Enter phone number"},
    {"en", "profile.securityNote", "Your information is secure and only\nused for the purpose of providing services."},
    {"en", "profile.password", "Password"},
    {"en", "profile.editProfile", "Edit profile"},
    {"en", "profile.privateAccountWarning", "Your account is private, please update your email to continue."},
    {"en", "profile.updateEmailToChangePhone", "Update your email to change your phone number."},
    {"en", "profile.changePassword.title", "Change password"},
    {"en", "profile.changePassword.subTitle", "For users registered with social accounts, you can also add a password to your account for the first time through the password change process."},
    {"en", "profile.changePassword.newPassword", "New password"},
    {"en", "profile.changePassword.confirmPassword", "Confirm password"},
    {"en", "profile.changePassword.changePassword", "Change password"},
    {"en", "profile.changePassword.cancel", "Cancel"},
    {"en", "profile.changePassword.confirm", "Confirm"},
    {"en", "profile.changePassword.enterYourPassword", "Enter your password"},
    {"en", "profile.changePassword.passwordChangedSuccessfully", "Password changed successfully"},
    {"en", "profile.changePassword.otpSentToEmail", "OTP code has been sent to your email, please check your inbox"},
    {"en", "profile.changePassword.currentPassword", "Current password"},
    {"en", "profile.changePassword.enterCurrentPassword", "Enter current password"},
    {"en", "profile.changePassword.enterNewPassword", "Enter new password"},
    {"en", "profile.changePassword.passwordMatch", "Passwords match"},
    {"en", "profile.changePassword.reEnterNewPassword", "Re-enter new password"},
    {"en", "profile.privateEmailUpdate.title", "Email Update Required"},
    {"en", "profile.privateEmailUpdate.subTitle", "Your account is private. You must update your email to a real address to access other features."},
    {"en", "profile.privateEmailUpdate.cancel", "Cancel"},
    {"en", "export.exportSetting", "Export setting"},
    {"en", "export.exportTo", "Export to"},
    {"en", "export.fileFormat", "File format"},
    {"en", "export.quality", "Quality"},
    {"en", "export.cancel", "Cancel"},
    {"en", "export.export", "Export"},
    {"en", "export.fileName", "File name"},
    {"en", "edit.dropImagesHere", "Drop images here"},
    {"en", "edit.toAddImagesToCurrentCollection", "To add images to the current collection"},
    {"en", "edit.toCreateNewCollection", "To create a new collection from your images"},
    {"en", "edit.toProcessImagesWithAddon", "To process images with this AI tool"},
    {"en", "edit.maxImagesLimit", "You can only select a maximum of {count} images at once"},
    {"en", "edit.totalSizeMbLimit", "Total image size ({size}MB) exceeds the {limit}MB limit"},
    {"en", "previewSetting.title", "Preferences"},
    {"en", "previewSetting.policyTitle", "Policies"},
    {"en", "previewSetting.dataManagement", "Data Management"},
    {"en", "previewSetting.savedImages", "Saved Images"},
    {"en", "previewSetting.savedImagesDesc", "Photos you upload to reuse across AI tools."},
    {"en", "previewSetting.savedImagesSubtitle", "Photos you have uploaded to reuse across Zarvi AI tools."},
    {"en", "previewSetting.totalStorage", "Total Storage"},
    {"en", "previewSetting.storageUsage", "Using {used} of {total}"},
    {"en", "previewSetting.imageList", "Image List"},
    {"en", "previewSetting.sortBy", "Sort by"},
    {"en", "previewSetting.sortNewest", "Newest"},
    {"en", "previewSetting.sortOldest", "Oldest"},
    {"en", "previewSetting.sortLargest", "Largest size"},
    {"en", "previewSetting.sortSmallest", "Smallest size"},
    {"en", "previewSetting.selectedCount", "{count} images selected"},
    {"en", "previewSetting.deleteSelected", "Delete selected"},
    {"en", "previewSetting.select", "Select"},
    {"en", "previewSetting.deselectAll", "Deselect"},
    {"en", "previewSetting.selectAll", "Select all"},
    {"en", "previewSetting.deleteImagesConfirmTitle", "Delete selected images?"},
    {"en", "previewSetting.deleteImagesConfirmSubText", "{count} images will be deleted from Zarvi and cannot be recovered."},
    {"en", "previewSetting.deletedImagesSuccess", "Deleted {count} cached images successfully."},
    {"en", "previewSetting.noSavedImages", "No saved images found"},
    {"en", "previewSetting.cacheData", "Cache"},
    {"en", "previewSetting.cacheDataDesc", "Temporary data that helps Zarvi run faster."},
    {"en", "previewSetting.afterDays", "After {days} days"},
    {"en", "previewSetting.imageQuality", "Image Quality"},
    {"en", "previewSetting.days", "{count} days"},
    {"en", "previewSetting.gb", "{size} GB"},
    {"en", "previewSetting.qualityNotAffectToImages", "The quality is not affect to the images"},
    {"en", "previewSetting.cacheSetting", "Cache setting"},
    {"en", "previewSetting.cacheWillSaveIn", "Cache will save in"},
    {"en", "previewSetting.clearCache", "Clear Cache"},
    {"en", "previewSetting.autoClearCache", "Auto clear cache"},
    {"en", "previewSetting.cacheSpace", "Cache space"},
    {"en", "previewSetting.privacyPolicy", "Privacy Policy"},
    {"en", "previewSetting.termsOfService", "Terms of Service"},
    {"en", "previewSetting.log_window", "Log window"},
    {"en", "previewSetting.showLogDetail", "Show log detail"},
    {"en", "previewSetting.clearCacheConfirmTitle", "Clear cache?"},
    {"en", "previewSetting.clearCacheConfirmSubText", "All temporary cache will be deleted.\nYour data and settings will not be affected."},
    {"en", "previewSetting.saveSuccess", "Option settings saved"},
    {"en", "previewSetting.clearCacheSuccess", "Cache cleared"},
    {"en", "previewSetting.freedSpace", "Freed {size} ({count} files)"},
    {"en", "previewSetting.cacheWarningTitle", "Cache almost full"},
    {"en", "previewSetting.cacheWarningMessage", "Using {used} / {max} ({percent}%). Please clear cache."},
    {"en", "previewSetting.initialCacheWarningTitle", "Storage Policy"},
    {"en", "previewSetting.initialCacheWarningMessage", "Rendered photos will be automatically deleted after 1 day to optimize storage. You can change the retention time at any time in Preferences."},
    {"en", "previewSetting.later", "Later"},
    {"en", "previewSetting.goToSetting", "Go to Preferences"},
    {"en", "previewSetting.autoDeleteWarning", "Photos will be automatically deleted after {days} days."},
    {"en", "previewSetting.adjust", "Adjust"},
    {"en", "previewSetting.photoshopChooseFolder", "Select folder containing Photoshop.exe"},
    {"en", "previewSetting.photoshopInvalidFolder", "Invalid folder or Photoshop.exe not found"},
    {"en", "previewSetting.photoshopFolderSaved", "Photoshop path saved"},
    {"en", "previewSetting.photoshopFolderCleared", "Photoshop path cleared"},
    {"en", "previewSetting.photoshopSectionTitle", "Adobe Photoshop"},
    {"en", "previewSetting.photoshopSectionHint", "Configure path to Photoshop application on desktop"},
    {"en", "previewSetting.photoshopFolderNotSet", "Photoshop path not set"},
    {"en", "previewSetting.photoshopFolderLabel", "Photoshop Path"},
    {"en", "previewSetting.photoshopProgramFilesHint", "Default: {path}"},
    {"en", "previewSetting.photoshopClearFolder", "Clear path"},
    {"en", "previewSetting.photoshopDetected", "Detected"},
    {"en", "previewSetting.photoshopNotDetected", "Not detected"},
    {"en", "previewSetting.photoshopNotFoundOnDevice", "Photoshop not found on this machine"},
    {"en", "previewSetting.photoshopChangePath", "Change path"},
    {"en", "previewSetting.photoshopSelectExe", "Select Photoshop.exe"},
    {"en", "previewSetting.photoshopSelectApp", "Select Photoshop.app"},
    {"en", "previewSetting.storageExceededTitle", "Storage Limit Exceeded"},
    {"en", "previewSetting.storageExceededMessage", "Saved images storage ({used} / {max}) has exceeded the allowed limit. Please delete some images to continue using the app."},
    {"en", "previewSetting.storageExceededAction", "Clean Up Images Now"},
    {"en", "processingComplete.title", "Processing Complete!"},
    {"en", "processingComplete.subTitle", "{count} photos with the {filter} AI tool"},
    {"en", "processingComplete.preview", "Preview"},
    {"en", "processingComplete.allProcessedPhotos", "All processed photos"},
    {"en", "processingComplete.continueApplyFilter", "Continue with this AI tool"},
    {"en", "processingComplete.uploadPhotos", "Upload photos"},
    {"en", "processingComplete.exportSetting", "Export setting"},
    {"en", "processingComplete.downloadFileName", "Downloaded file name"},
    {"en", "processingComplete.newBadge", "NEW"},
    {"en", "processingComplete.autoNameOption", "Auto rename (default)"},
    {"en", "processingComplete.autoNameOptionDesc", "E.g.: ABC_Zarvi_1785740570465.jpeg"},
    {"en", "processingComplete.keepOriginalNameOption", "Keep original name"},
    {"en", "processingComplete.keepOriginalNameOptionDesc", "Keep photo name at upload time"},
    {"en", "processingComplete.outputQuality", "Output Quality"},
    {"en", "processingComplete.fileFormat", "File format"},
    {"en", "processingComplete.quality", "Quality"},
    {"en", "processingComplete.download", "Export file"},
    {"en", "processingComplete.share", "Share"},
    {"en", "processingComplete.saveToAlbum", "Save to album"},
    {"en", "processingComplete.saveToComputer", "Save image to computer"},
    {"en", "processingComplete.noImageToDownload", "No image to export."},
    {"en", "processingComplete.chooseDirectory", "Choose a directory to save the image"},
    {"en", "processingComplete.missingIdForExport", "Missing ID for export."},
    {"en", "processingComplete.noImageToShare", "No image to share."},
    {"en", "processingComplete.missingImageOriginId", "Missing imageOriginId for photo {index}."},
    {"en", "processingComplete.missingRenderPhotoId", "Missing renderPhotoId to export."},
    {"en", "processingComplete.noValidImagesToDownload", "No valid photos to export."},
    {"en", "processingComplete.missing4kExportData", "Missing 4K export data for photo {index}."},
    {"en", "processingComplete.no4kExportResults", "No 4K export progress received."},
    {"en", "processingComplete.sentTo4kQueue", "Sent {ok}/{total} photos to the 4K export queue."},
    {"en", "processingComplete.savedPhotosSuccess", "Saved {count} photos."},
    {"en", "processingComplete.savedPhotosPartial", "Saved {success} photos, failed {failed} photos."},
    {"en", "processingComplete.failedToSaveAnyPhoto", "Unable to export any photos."},
    {"en", "processingComplete.export4kFailed", "4K Export failed"},
    {"en", "processingComplete.summary", "SUMMARY"},
    {"en", "processingComplete.photos", "Photos"},
    {"en", "processingComplete.filter", "AI Tool"},
    {"en", "processingComplete.time", "Time"},
    {"en", "processingComplete.tryAnotherFilter", "Try Another AI Tool"},
    {"en", "processingComplete.experimentWithDifferentStyles", "Experiment with different styles"},
    {"en", "processingComplete.browseFilters", "Browse AI Tools"},
    {"en", "processingComplete.exportHighDetailTitle", "Export with high detail"},
    {"en", "processingComplete.exportHighDetailDesc", "Increase resolution for better detail."},
    {"en", "processingComplete.exportQuickTitle", "Quick export"},
    {"en", "processingComplete.exportQuickDesc", "No resolution increase. Same quality as the preview image."},
    {"en", "processingComplete.exportQuickNote", "Note: Images will be exported at the same quality as the preview."},
    {"en", "processingComplete.exportOptionsTitle", "Export options"},
    {"en", "processingComplete.exportOptionsDesc", "High detail: choose HD, 2K, or 4K to upscale resolution. Quick export: keeps the same quality as the preview image."},
    {"en", "processingComplete.exportWithPhotoshop", "Export with Photoshop file"},
    {"en", "processingComplete.exportWithPhotoshopInfoTitle", "Each image will download 2 files"},
    {"en", "processingComplete.exportWithPhotoshopInfoImage", "Exported image (JPEG/PNG)"},
    {"en", "processingComplete.exportWithPhotoshopInfoPsd", "File to open in Photoshop (PSD)"},
    {"en", "processingComplete.exportWithPhotoshopInfoRequirePs", "Note: Photoshop must be installed. Zarvi will control Photoshop to create the file."},
    {"en", "processingComplete.deselectAll", "Deselect all"},
    {"en", "addonImage.info", "Image Info"},
    {"en", "addonImage.size", "Image Size"},
    {"en", "addonImage.fileSize", "File Size"},
    {"en", "addonImage.path", "Path"},
    {"en", "addonImage.uploadDate", "Upload Date"},
    {"en", "addonImage.imageFormat", "Image Format"},
    {"en", "addonImage.technicalInfo", "Technical Info"},
    {"en", "addonImage.exifInfo", "Photo Info"},
    {"en", "addonImage.shootingDate", "Shooting Date"},
    {"en", "addonImage.captureDevice", "Capture Device"},
    {"en", "addonImage.lens", "Lens"},
    {"en", "addonImage.aperture", "Aperture"},
    {"en", "addonImage.iso", "ISO"},
    {"en", "enhanceForm.fiterTitle", "Best results when using portrait photos or photos with clear faces.\nThe closer the face, the better the enhancement effect."},
    {"en", "reflectedGlassForm.reflectedGlassTitle", "Best results with photos taken through window glass, car windows, or display glass with clear reflections, helping to restore details behind naturally."},
    {"en", "addDetailForm.addDetailTitle", "Best results with photos that have blurry, low-sharpness, or low-quality details. The higher the resolution and original quality of the photo, the better the detail enhancement."},
    {"en", "desktopNotification.imageCompleted", "Image processing complete"},
    {"en", "desktopNotification.imageCompletedWithName", "Done: {name}"},
    {"en", "desktopNotification.progress", "Processing · {done}/{total} images"},
    {"en", "desktopNotification.batchDone", "Completed {count} images"},
    {"en", "desktopNotification.export4kCompleted", "4K export complete"},
    {"en", "appUpdate.checkForUpdates", "Check for updates"},
    {"en", "appUpdate.updateAvailableTitle", "Update available"},
    {"en", "appUpdate.updateAvailableMessage", "You are on version {currentVersion}. The latest version is {latestVersion}."},
    {"en", "appUpdate.upToDateTitle", "You are up to date"},
    {"en", "appUpdate.upToDateMessage", "Zarvi {currentVersion} is the latest version available."},
    {"en", "appUpdate.releaseNotesTitle", "Release notes"},
    {"en", "appUpdate.downloadFailed", "Could not open the download link. Please try again later."},
    {"en", "appUpdate.unavailable", "Could not check for updates. Please try again later."},
    {"en", "appUpdate.updateAvailableBadge", "Update"},
    {"en", "appUpdate.gotIt", "Got it"},
    {"en", "appUpdate.updateAction", "Update"},
    {"en", "appUpdate.cancelAction", "Cancel"},
    {"en", "appUpdate.addonUpdateTitle", "Update Application"},
    {"en", "appUpdate.addonUpdateLater", "Later"},
    {"en", "appUpdate.addonUpdateNow", "Update now"},
    {"en", "appUpdate.addonUpdatePart1", "You are using Zarvi "},
    {"en", "appUpdate.addonUpdatePart2", " . This feature is only available on the latest version of Zarvi "},
    {"en", "appUpdate.addonUpdatePart3", " . Please update the application to continue using."},
    {"en", "addons.fashionTryon.pleaseSelectReference", "Please select a reference model image."},
    // vi
    {"vi", "collections.allAlbums", "Tất cả album ({count})"},
    {"vi", "collections.welcomeToZarvi", "Chào mừng đến với Zarvi"},
    {"vi", "renderPhoto.savePhotoSuccessWithFilePath", "Đã lưu: {filePath}"},
    {"vi", "renderPhoto.savePhotoSuccessWithFileName", "Đã lưu: {fileName}"},
    {"vi", "fullScreenLoader.maintenanceEstimatedEnd", "Dự kiến kết thúc: {time}"},
    {"vi", "welcome.title", "Chào mừng đến với Zarvi"},
    {"vi", "login.rememberMe", "Ghi nhớ trong {days} ngày"},
    {"vi", "verifyEmail.resendCode", "Gửi lại mã sau {seconds} giây"},
    {"vi", "profile.profileDetail", "Thông tin tài khoản"},
    {"vi", "profile.email", "Email"},
    {"vi", "profile.phone", "Số điện thoại"},
    {"vi", "profile.country", "Quốc gia"},
    {"vi", "profile.selectCountry", "Chọn quốc gia"},
    {"vi", "profile.securityNote", "Thông tin của bạn được bảo mật và chỉ\nsử dụng cho mục đích cung cấp dịch vụ."},
    {"vi", "profile.editProfile", "Cập nhật thông tin"},
    {"vi", "profile.privateAccountWarning", "Tài khoản của bạn đang ở chế độ ẩn danh, vui lòng cập nhật email để tiếp tục."},
    {"vi", "profile.updateEmailToChangePhone", "Cập nhật email của bạn để thay đổi số điện thoại."},
    {"vi", "profile.changePassword.title", "Đổi mật khẩu"},
    {"vi", "profile.changePassword.subTitle", "Đối với người dùng đăng ký Zarvi bằng tài khoản mạng xã hội, bạn cũng có thể thêm mật khẩu vào tài khoản của mình lần đầu tiên thông qua quy trình các bước thay đổi mật khẩu."},
    {"vi", "profile.changePassword.changePassword", "Thay đổi mật khẩu"},
    {"vi", "edit.maxImagesLimit", "Bạn chỉ được chọn tối đa {count} hình ảnh cùng lúc"},
    {"vi", "edit.totalSizeMbLimit", "Tổng dung lượng ảnh ({size}MB) vượt quá giới hạn {limit}MB"},
    {"vi", "previewSetting.savedImagesSubtitle", "Ảnh bạn đã tải lên để sử dụng lại trong các công cụ của Zarvi."},
    {"vi", "previewSetting.storageUsage", "Đang dùng {used} trong tổng {total}"},
    {"vi", "previewSetting.selectedCount", "Đã chọn {count} ảnh"},
    {"vi", "previewSetting.deleteImagesConfirmSubText", "{count} ảnh sẽ bị xóa khỏi Zarvi và không thể sử dụng lại."},
    {"vi", "previewSetting.deletedImagesSuccess", "Đã xóa {count} ảnh trong bộ nhớ đệm."},
    {"vi", "previewSetting.cacheDataDesc", "Dữ liệu tạm giúp Zarvi hoạt động nhanh hơn."},
    {"vi", "previewSetting.afterDays", "Sau {days} ngày"},
    {"vi", "previewSetting.days", "{count} ngày"},
    {"vi", "previewSetting.gb", "{size} GB"},
    {"vi", "previewSetting.clearCacheConfirmSubText", "Toàn bộ bộ nhớ tạm thời sẽ bị xóa.\nDữ liệu và cài đặt của bạn sẽ không bị ảnh hưởng."},
    {"vi", "previewSetting.freedSpace", "Đã giải phóng {size} (từ {count} tệp)"},
    {"vi", "previewSetting.cacheWarningMessage", "Đang dùng {used} / {max} ({percent}%). Hãy xóa bộ nhớ đệm."},
    {"vi", "previewSetting.autoDeleteWarning", "Ảnh sẽ tự động bị xóa sau {days} ngày."},
    {"vi", "previewSetting.photoshopSectionTitle", "Adobe Photoshop"},
    {"vi", "previewSetting.photoshopProgramFilesHint", "Mặc định: {path}"},
    {"vi", "previewSetting.storageExceededMessage", "Dung lượng ảnh đã lưu ({used} / {max}) đã vượt quá giới hạn cho phép. Bạn cần xóa bớt ảnh để tiếp tục sử dụng ứng dụng."},
    {"vi", "processingComplete.subTitle", "{count} ảnh với bộ lọc {filter}"},
    {"vi", "processingComplete.newBadge", "MỚI"},
    {"vi", "processingComplete.autoNameOptionDesc", "VD: ABC_Zarvi_1785740570465.jpeg"},
    {"vi", "processingComplete.missingImageOriginId", "Thiếu imageOriginId cho ảnh {index}."},
    {"vi", "processingComplete.missing4kExportData", "Thiếu dữ liệu export 4K cho ảnh {index}."},
    {"vi", "processingComplete.sentTo4kQueue", "Đã gửi {ok}/{total} ảnh vào hàng đợi xuất 4K."},
    {"vi", "processingComplete.savedPhotosSuccess", "Đã lưu {count} ảnh."},
    {"vi", "processingComplete.savedPhotosPartial", "Đã lưu {success} ảnh, thất bại {failed} ảnh."},
    {"vi", "processingComplete.exportWithPhotoshopInfoRequirePs", "Lưu ý. Máy bắt buộc có Photoshop. Zarvi sẽ điều khiển Photoshop để tạo file."},
    {"vi", "addonImage.iso", "ISO"},
    {"vi", "desktopNotification.imageCompletedWithName", "Đã xong: {name}"},
    {"vi", "desktopNotification.progress", "Đang xử lý · {done}/{total} ảnh"},
    {"vi", "desktopNotification.batchDone", "Đã hoàn thành {count} ảnh"},
    {"vi", "appUpdate.updateAvailableMessage", "Bạn đang dùng phiên bản {currentVersion}. Phiên bản mới nhất là {latestVersion}."},
    {"vi", "appUpdate.upToDateMessage", "Zarvi {currentVersion} là phiên bản mới nhất hiện tại."},
    {"vi", "appUpdate.addonUpdatePart1", "Bạn đang sử dụng Zarvi "},
    {"vi", "appUpdate.addonUpdatePart2", ". Tính năng này chỉ khả dụng trên phiên bản mới nhất của Zarvi "},
    {"vi", "appUpdate.addonUpdatePart3", ". Vui lòng cập nhật ứng dụng để tiếp tục sử dụng."},
    // zh
    {"zh", "collections.allAlbums", "所有相册 ({count})"},
    {"zh", "collections.welcomeToZarvi", "欢迎来到 Zarvi"},
    {"zh", "renderPhoto.savePhotoSuccessWithFilePath", "已保存到：{filePath}"},
    {"zh", "renderPhoto.savePhotoSuccessWithFileName", "已保存：{fileName}"},
    {"zh", "fullScreenLoader.maintenanceEstimatedEnd", "预计完成时间：{time}"},
    {"zh", "welcome.title", "欢迎来到 Zarvi"},
    {"zh", "login.rememberMe", "记住{days}天"},
    {"zh", "verifyEmail.resendCode", "{seconds} 秒后重新发送验证码"},
    {"zh", "profile.profileDetail", "账户信息"},
    {"zh", "profile.phone", "电话号码"},
    {"zh", "profile.country", "国家"},
    {"zh", "profile.selectCountry", "选择国家"},
    {"zh", "profile.securityNote", "您的信息是安全的，\n仅用于提供服务目的。"},
    {"zh", "profile.editProfile", "编辑个人中心"},
    {"zh", "profile.privateAccountWarning", "您的账户目前处于私密模式，请更新您的电子邮件以继续。"},
    {"zh", "profile.updateEmailToChangePhone", "请更新您的电子邮箱以更改您的电话号码。"},
    {"zh", "profile.changePassword.subTitle", "对于使用社交账户注册的用户，您也可以通过修改密码流程首次为您的账户添加密码。"},
    {"zh", "edit.maxImagesLimit", "您一次最多只能选择 {count} 张图片"},
    {"zh", "edit.totalSizeMbLimit", "图片总大小 ({size}MB) 超过 {limit}MB 限制"},
    {"zh", "previewSetting.savedImagesSubtitle", "您上传的照片，可在 Zarvi 的各个 AI 工具中重复使用。"},
    {"zh", "previewSetting.storageUsage", "已使用 {used}，共 {total}"},
    {"zh", "previewSetting.selectedCount", "已选择 {count} 张图片"},
    {"zh", "previewSetting.deleteImagesConfirmSubText", "{count} 张图片将从 Zarvi 中删除且无法恢复。"},
    {"zh", "previewSetting.deletedImagesSuccess", "已成功删除 {count} 张缓存图片。"},
    {"zh", "previewSetting.cacheDataDesc", "临时数据，帮助 Zarvi 运行更流畅。"},
    {"zh", "previewSetting.afterDays", "{days} 天后"},
    {"zh", "previewSetting.days", "{count} 天"},
    {"zh", "previewSetting.gb", "{size} GB"},
    {"zh", "previewSetting.clearCacheConfirmSubText", "所有临时缓存将被删除。\n您的数据和设置不会受到影响。"},
    {"zh", "previewSetting.freedSpace", "已释放 {size} ({count} 张)"},
    {"zh", "previewSetting.cacheWarningMessage", "已使用 {used} / {max} ({percent}%)。请清除缓存。"},
    {"zh", "previewSetting.autoDeleteWarning", "照片将在 {days} 天后自动删除。"},
    {"zh", "previewSetting.photoshopSectionTitle", "Adobe Photoshop"},
    {"zh", "previewSetting.photoshopProgramFilesHint", "正在使用默认路径：{path}"},
    {"zh", "previewSetting.storageExceededMessage", "已保存图片空间（{used} / {max}）已超出允许限制。请清理部分图片以继续使用应用。"},
    {"zh", "processingComplete.subTitle", "使用 AI 工具「{filter}」处理了 {count} 张照片"},
    {"zh", "processingComplete.newBadge", "新"},
    {"zh", "processingComplete.autoNameOptionDesc", "例：ABC_Zarvi_1785740570465.jpeg"},
    {"zh", "processingComplete.missingImageOriginId", "照片 {index} 缺少 imageOriginId。"},
    {"zh", "processingComplete.missing4kExportData", "照片 {index} 缺少 4K 导出数据。"},
    {"zh", "processingComplete.sentTo4kQueue", "已将 {ok}/{total} 张照片发送到 4K 导出队列。"},
    {"zh", "processingComplete.savedPhotosSuccess", "已保存 {count} 张照片。"},
    {"zh", "processingComplete.savedPhotosPartial", "已保存 {success} 张照片，{failed} 张失败。"},
    {"zh", "processingComplete.exportWithPhotoshopInfoRequirePs", "注意：电脑必须已安装 Photoshop。Zarvi 将控制 Photoshop 生成文件。"},
    {"zh", "addonImage.iso", "ISO"},
    {"zh", "desktopNotification.imageCompletedWithName", "已完成：{name}"},
    {"zh", "desktopNotification.progress", "处理中 · {done}/{total} 张图片"},
    {"zh", "desktopNotification.batchDone", "已完成 {count} 张图片"},
    {"zh", "appUpdate.updateAvailableMessage", "您当前版本为 {currentVersion}。最新版本为 {latestVersion}。"},
    {"zh", "appUpdate.upToDateMessage", "Zarvi {currentVersion} 是当前最新版本。"},
    {"zh", "appUpdate.addonUpdatePart1", "您正在使用 Zarvi "},
    {"zh", "appUpdate.addonUpdatePart2", " 。此功能仅在 Zarvi 的最新版本 "},
    {"zh", "appUpdate.addonUpdatePart3", " 上可用。请更新应用程序以继续使用。"},
};
// clang-format on

std::string joined(const QStringList& list)
{
    // Turns a list into one string, so that a failed comparison prints both whole lists as text.
    // The order and the number of entries count: {"a", "b"} gives "a b" and {"b", "a"} gives "b
    // a". An empty list gives an empty string. The blank marks the borders only while no entry
    // contains a blank itself, since {"a b"} and {"a", "b"} give the same result; dotted keys and
    // placeholder names fit that.
    return list.join(QLatin1Char(' ')).toStdString();
}

} // namespace

// Walks the table row by row and looks each key up in the map of its own locale. The failures are
// non-fatal, so one run reports each row that is wrong instead of stopping at the first. A
// deliberate change of a pinned wording has to be made in the shipped text and in its row
// together.
TEST(ShellAccountTexts, FixedTextsShipExactly)
{
    for (const FixedText& fixed : kFixedTexts) {
        // Latin-1 decoding is right for the key and the locale, which are ASCII. It must not be
        // used on fixed.text, where it would turn each byte of a multi-byte UTF-8 letter into a
        // character of its own.
        const QString key = QString::fromLatin1(fixed.key);
        // Binding to a const reference avoids a named copy of the map and holds in either case: a
        // returned reference is used as it is, and a returned temporary would live until the end
        // of this loop pass.
        const QHash<QString, QString>& texts = shippedTexts(QString::fromLatin1(fixed.locale));
        // QHash::value() returns an empty string for an absent key, which would look like a text
        // that ships empty. Asking contains() first keeps the two cases apart in the report.
        if (!texts.contains(key)) {
            ADD_FAILURE() << fixed.locale << " lacks " << fixed.key;
            // Skips the comparison for a missing key, which would only add a second failure with
            // the same cause, and goes on with the next row.
            continue;
        }
        // Both sides are std::string, so the comparison is exact down to blanks and line breaks,
        // and gtest prints the two texts when they differ. For example, "Click to import" without
        // its final blank fails against the row "Click to import ".
        EXPECT_EQ(texts.value(key).toStdString(), std::string(fixed.text)) << fixed.locale << " " << fixed.key;
    }
}

// Takes the key list of the base locale as the reference for each group and holds the key lists of
// all three locales against it. It works on the lines of a group instead of the finished map,
// because a hash map has neither an order nor repeated keys: a swapped or doubled line can only be
// seen here. Each line is also looked up in the map, which ties the two views of the same text
// together.
TEST(ShellAccountTexts, EveryKeyHasATextInEveryLocale)
{
    for (const char* group : kGroups) {
        // Read outside the locale loop because the reference is the same for each locale that is
        // compared with it.
        const QStringList baseLines = groupLines("vi", group);
        // This is an ASSERT because the rest would prove nothing without a reference: if a
        // misspelt or renamed group gave no lines in any locale, empty key lists would be compared
        // with empty key lists and the test would pass. A failure here leaves the whole test, so
        // the groups after it in kGroups are not checked in that run.
        ASSERT_FALSE(baseLines.isEmpty()) << group;
        // Keeps the keys in line order, repeats included, since that is what the comparison at the
        // end of the locale loop relies on.
        QStringList baseKeys;
        for (const QString& line : baseLines)
            baseKeys << keyOfLine(line);
        // "vi" takes part too. Its key list trivially equals the reference, but its lines still
        // have to pass the two checks for each line, which run nowhere else for the base locale.
        for (const char* locale : kLocales) {
            // An empty result needs no check of its own: the loop below is then skipped, keys
            // stays empty, and the comparison with the non-empty reference fails.
            const QStringList lines = groupLines(locale, group);
            QStringList keys;
            for (const QString& line : lines) {
                // A text group may hold no line that begins with '#'. Only the very first
                // character is tested. The failure is non-fatal, so such a line still goes through
                // the key lookup below and can be reported a second time.
                EXPECT_FALSE(line.startsWith(QLatin1Char('#'))) << locale << ": " << line.toStdString();
                // The key is taken from the raw line, apart from the reader that fills the map.
                // That is what makes the lookup below meaningful: a line can show a key here and
                // still be absent from the map.
                const QString key = keyOfLine(line);
                // Added before the lookup and whatever its outcome, so an unreadable line is
                // reported as unreadable and does not also appear as a missing key in the
                // comparison of the lists.
                keys << key;
                // A line that does not parse as key and JSON string is missing from the reader's map.
                EXPECT_TRUE(shippedTexts(QString::fromLatin1(locale)).contains(key))
                    << locale << ": unreadable line " << line.toStdString();
            }
            // Compares the order as well as the set of keys. With base keys "a b c", a locale that
            // lacks b gives "a c", one that swaps two lines gives "a c b", and one that repeats a
            // line gives "a b b c"; each of them fails. A new key therefore has to be added to all
            // three locales at the same position within its group.
            EXPECT_EQ(joined(keys), joined(baseKeys)) << locale << " " << group << ": keys differ from the base locale";
        }
    }
}

// Guards the named parameters such as {count}: a translation that drops or misspells one does not
// offer the same set of names as the base text. The walk follows the lines of the base locale, so
// a key that exists only in "en" or "zh" is not visited here; EveryKeyHasATextInEveryLocale
// reports that case. It also reports an empty group, for which the loop below simply does nothing.
TEST(ShellAccountTexts, PlaceholdersAgreeAcrossLocales)
{
    for (const char* group : kGroups) {
        // The temporary list returned by groupLines lives until the loop ends, so line stays valid
        // throughout the body.
        for (const QString& line : groupLines("vi", group)) {
            // The key comes from the raw line, while the text is fetched through textOf by locale
            // and key. That lets the same key serve for the base text and for both translations.
            const QString key = keyOfLine(line);
            // The checks below need a list whose order does not follow the position in the text.
            // In processingComplete.subTitle the Vietnamese wording has {count} before {filter}
            // and the Chinese one has {filter} before {count}, yet both must give the same joined
            // string. The search for repeats also compares neighbours only, so equal names have to
            // stand side by side: {count, count} is found, while {count, size, count} would not
            // be. A text without placeholders gives an empty range, and adjacent_find then returns
            // end(), which passes.
            const QStringList base = placeholdersOf(textOf("vi", key));
            // Each parameter occurs once in a text.
            EXPECT_EQ(std::adjacent_find(base.begin(), base.end()), base.end()) << "vi " << key.toStdString();
            // The base locale is left out because it would be compared with itself. The repeat
            // check above needs no copy for these two: once their joined list equals that of the
            // base, a doubled name in a translation already shows up as a difference. With base
            // "count filter", a translation that uses {count} twice would give "count count
            // filter" and fail.
            for (const char* locale : {"en", "zh"})
                EXPECT_EQ(joined(placeholdersOf(textOf(locale, key))), joined(base))
                    << locale << " " << key.toStdString();
        }
    }
}

// Counts the lines of chosen texts in each locale. For enhanceForm.fiterTitle this is the only
// test here that looks at the break in Vietnamese and Chinese, as kFixedTexts pins only its
// English wording. The counts say how many lines there are, not where the break falls.
TEST(ShellAccountTexts, LineBreaksPerLocale)
{
    // Has one count for each locale, so a translation may be given a different number of lines
    // from the others without a change to the loop. The fields hold lines and not line breaks,
    // which is why the loop adds one.
    struct Case {
        const char* key;
        int viLines;
        int enLines;
        int zhLines;
    };
    // The first three rows expect a single break in each language. The last row expects none and
    // so guards the opposite case: a break slipped into a text that is meant to run on would raise
    // its count from 1 to 2.
    const Case cases[] = {
        {"profile.securityNote", 2, 2, 2},
        {"enhanceForm.fiterTitle", 2, 2, 2},
        {"previewSetting.clearCacheConfirmSubText", 2, 2, 2},
        {"reflectedGlassForm.reflectedGlassTitle", 1, 1, 1},
    };
    for (const Case& c : cases) {
        const QString key = QString::fromLatin1(c.key);
        // A text with n line breaks has n + 1 lines. The securityNote text contains one '\n', so
        // the sum is 1 + 1 = 2, as its row says; reflectedGlassTitle has none and gives 0 + 1 = 1.
        // A trailing '\n' would count as one more line. Only real newline characters count, so a
        // backslash followed by an n that stayed in the text would leave the number too low.
        EXPECT_EQ(textOf("vi", key).count(QLatin1Char('\n')) + 1, c.viLines) << c.key;
        EXPECT_EQ(textOf("en", key).count(QLatin1Char('\n')) + 1, c.enLines) << c.key;
        EXPECT_EQ(textOf("zh", key).count(QLatin1Char('\n')) + 1, c.zhLines) << c.key;
    }
}

// Holds for the progress messages listed below, in all three locales. kFixedTexts pins them in
// English only, so for Vietnamese and Chinese this is the check that keeps the ending uniform
// while the wording stays free.
TEST(ShellAccountTexts, LoaderTextsEndInThreeFullStops)
{
    // The list is kept by hand: a new progress message is covered only after its key has been
    // added here. Other texts with the same ending, such as "renderPhoto.loadingList", are outside
    // this rule and are held by their rows in kFixedTexts where they have one.
    const char* const loaders[] = {
        "fullScreenLoader.sendingVerificationCode", "fullScreenLoader.updatingPassword", "fullScreenLoader.loggingIn",
        "fullScreenLoader.registeringAccount",      "fullScreenLoader.exitingApp",
    };
    for (const char* locale : kLocales) {
        for (const char* key : loaders) {
            const QString text = textOf(locale, QString::fromLatin1(key));
            // Tests the last three characters only, so a blank after the dots fails, while a
            // fourth dot would still pass.
            EXPECT_TRUE(text.endsWith(QLatin1String("..."))) << locale << " " << key;
            // U+2026 is the ellipsis as one single character, which looks much like three full
            // stops. A text ending in it already fails the check above; this one also catches it
            // elsewhere in the text, for example in a message that has the single character in the
            // middle and three full stops at the end.
            EXPECT_FALSE(text.contains(QChar(0x2026))) << locale << " " << key;
        }
    }
}

// These texts are pieces of a longer sentence, so a blank at the end is part of the content and
// must survive trimming by an editor or a translator. Without it, the piece and whatever follows
// would run together. Blanks at the start are not checked here because they differ by language:
// the second add-on piece begins with a blank in English and Chinese but with a full stop in
// Vietnamese, and kFixedTexts pins those forms.
TEST(ShellAccountTexts, JoinedPiecesKeepTheirBlanks)
{
    // For the import prompt, kFixedTexts has a row in English only, so this loop is what protects
    // its final blank in the other two locales. The blank must be the ordinary U+0020: a no-break
    // space or a full-width space looks similar but does not match QLatin1Char(' ').
    for (const char* locale : kLocales) {
        // The import prompt continues with another text in another style.
        EXPECT_TRUE(textOf(locale, "collections.clickToImport").endsWith(QLatin1Char(' '))) << locale;
        // The add-on version paragraph puts a version chip after the first two pieces.
        EXPECT_TRUE(textOf(locale, "appUpdate.addonUpdatePart1").endsWith(QLatin1Char(' '))) << locale;
        // The third piece, appUpdate.addonUpdatePart3, has no such check because it closes the
        // paragraph; its rows in kFixedTexts end in a full stop.
        EXPECT_TRUE(textOf(locale, "appUpdate.addonUpdatePart2").endsWith(QLatin1Char(' '))) << locale;
    }
}

// Compares texts with each other instead of with a literal, so the wording may change as long as
// both keys change together. Where a language deliberately goes its own way, the difference is
// pinned as well, so that aligning the translations by accident makes the test fail.
TEST(ShellAccountTexts, SharedWordingStaysShared)
{
    for (const char* locale : kLocales) {
        // The sign-in and registration screens carry the same subtitle under two keys. In English
        // both are also pinned in kFixedTexts; for Vietnamese and Chinese only this comparison
        // notices when one of the two is edited alone.
        EXPECT_EQ(textOf(locale, "login.subTitle").toStdString(), textOf(locale, "register.subTitle").toStdString())
            << locale;
        // The same holds for the two continue buttons: English is pinned as "Continue" for both
        // keys, while the other locales are free in their wording but not free to differ between
        // the two.
        EXPECT_EQ(textOf(locale, "languageSelection.continueButton").toStdString(),
                  textOf(locale, "resetPasswordSuccessfully.continueButton").toStdString())
            << locale;
    }
    // In English the title and the action share the wording "Change password". These lines stand
    // outside the loop because the expectation depends on the language; for Chinese nothing is
    // required about this pair.
    EXPECT_EQ(textOf("en", "profile.changePassword.title"), textOf("en", "profile.changePassword.changePassword"));
    // Vietnamese uses a shorter form for the title, "Đổi mật khẩu", and a longer one for the
    // action, "Thay đổi mật khẩu". Copying one over the other would make the two texts equal and
    // fail here.
    EXPECT_NE(textOf("vi", "profile.changePassword.title"), textOf("vi", "profile.changePassword.changePassword"));
    // Only Vietnamese names the product in the social-account note.
    EXPECT_TRUE(textOf("vi", "profile.changePassword.subTitle").contains(QLatin1String("Zarvi")));
    // contains() is case-sensitive by default, so this looks for the exact spelling "Zarvi". It
    // finds the name anywhere in the text, also inside a longer word.
    EXPECT_FALSE(textOf("en", "profile.changePassword.subTitle").contains(QLatin1String("Zarvi")));
    EXPECT_FALSE(textOf("zh", "profile.changePassword.subTitle").contains(QLatin1String("Zarvi")));
}

// Records a deliberate exception to the rule that the three locales have the same keys.
// EveryKeyHasATextInEveryLocale does not come across it because "addons" is not among kGroups. The
// English wording itself is pinned by a row in kFixedTexts; here only presence and absence count.
TEST(ShellAccountTexts, EnglishOnlyFlatKey)
{
    // The whole dotted name is a single key of the map, so it is passed to contains() as it stands
    // and is not resolved level by level.
    const QString key = QStringLiteral("addons.fashionTryon.pleaseSelectReference");
    EXPECT_TRUE(shippedTexts("en").contains(key));
    // Asks the map itself whether the key is there, since absence is the point and an empty text
    // would not prove it. Adding a Vietnamese translation makes this line fail, and a Chinese one
    // the line below, so the expectation has to be changed along with the texts.
    EXPECT_FALSE(shippedTexts("vi").contains(key));
    EXPECT_FALSE(shippedTexts("zh").contains(key));
}
