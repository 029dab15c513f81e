// Checks of the shipped texts of the add-on group (addons and its sub-groups)
// in all three locales.
#include "tests/texts/text_data.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace zarvi::test;

// The codes double as arguments to the text readers and as labels in failure messages. The order
// has no effect, because the tests that need a base locale name "vi" directly. A code added here
// widens the loops over this array, but several checks spell out pairs such as en and zh or vi and
// zh beside their assertions, and those pairs have to be extended by hand.
const char* const kLocales[] = {"vi", "en", "zh"};

// One expected text, filled by position as locale, key, text. All three members have the same
// pointer type, so two swapped values in a row still compile and show up only as a failing row.
// The pointers refer to string literals, which live for the whole run, so nothing is owned or
// freed.
struct FixedText {
    // Selects the map the key is looked up in, so the same key may have one row for each locale.
    // addons.keepGlasses, for example, has three rows with three different wordings.
    const char* locale;
    // The full dotted path with the group name in front. Sub-groups add segments, as in
    // addons.productRetouch.options.removeDust. Keys must stay plain ASCII because they are
    // converted with fromLatin1.
    const char* key;
    // The text as the program sees it after the file's escapes are decoded: \n here is a real line
    // break and \" a plain quote. Non-ASCII wording is compared as UTF-8 bytes, so this source
    // must be saved and compiled as UTF-8. Placeholders such as {count} stay unfilled.
    const char* text;
};

// Texts whose wording is fixed: they must ship exactly like this.
// clang-format off
const FixedText kFixedTexts[] = {
    // en
    {"en", "addons.popular", "Popular"},
    {"en", "addons.title", "AI Tools"},
    {"en", "addons.subTitle", "Transform your photos with powerful AI tools"},
    {"en", "addons.favoriteTitle", "Favorite AI Tools"},
    {"en", "addons.favoriteSubTitle", "Your collection of favorite AI tools you have saved"},
    {"en", "addons.userPromptsSubTitle", "All prompts you saved from AI tools, gathered in one place."},
    {"en", "addons.search", "Search"},
    {"en", "addons.searchHint", "Search..."},
    {"en", "addons.noAddonFound", "No matching AI tool found"},
    {"en", "addons.noFavoriteAddons", "No favorite AI tools yet"},
    {"en", "addons.noFavoriteAddonsSubtitle", "Your saved AI tools will appear here"},
    {"en", "addons.noPromptsFound", "No prompts found"},
    {"en", "addons.promptCount", "{count} prompts"},
    {"en", "addons.preview", "Preview"},
    {"en", "addons.previewSubTitle", "See how the AI tool transforms your photo"},
    {"en", "addons.template", "Template"},
    {"en", "addons.templateNumber", "Template #{number}"},
    {"en", "addons.prompt", "Prompt"},
    {"en", "addons.hintPrompt", "Enter a prompt (optional)..."},
    {"en", "addons.noTemplatesAvailable", "No templates available"},
    {"en", "addons.effectAmount", "Effect Intensity"},
    {"en", "addons.effectAmountLow", "Low"},
    {"en", "addons.effectAmountMedium", "Medium"},
    {"en", "addons.effectAmountHigh", "High"},
    {"en", "addons.outputHistoryProcessingInfo", "Processing Details"},
    {"en", "addons.outputHistoryOtherInfo", "Other Details"},
    {"en", "addons.outputHistoryAddon", "AI Tools"},
    {"en", "addons.outputHistoryMode", "Mode"},
    {"en", "addons.outputHistoryTemplate", "Template"},
    {"en", "addons.outputHistoryPrompt", "Prompt"},
    {"en", "addons.outputHistoryCopyPrompt", "Copy prompt"},
    {"en", "addons.outputHistoryCopyPromptSuccess", "Copied prompt to clipboard"},
    {"en", "addons.outputHistoryDescription", "Description"},
    {"en", "addons.outputHistoryReferenceImage", "Reference Image"},
    {"en", "addons.outputHistoryStrength", "Strength"},
    {"en", "addons.outputHistoryProcessingTime", "Processing time"},
    {"en", "addons.outputHistoryCreatedAt", "Creation Time"},
    {"en", "addons.outputHistoryResolution", "Resolution"},
    {"en", "addons.outputHistoryScale", "Scale Factor"},
    {"en", "addons.outputHistoryUsedImage", "Used Image"},
    {"en", "addons.outputHistoryTooltip", "Processing details"},
    {"en", "addons.outputHistoryDefaultMode", "AI Processing"},
    {"en", "addons.outputHistoryDeviceImage", "Image from device"},
    {"en", "addons.outputHistoryResultImage", "Result Image"},
    {"en", "addons.outputHistoryTechnicalInfo", "Technical Info"},
    {"en", "addons.outputHistoryJobId", "Job ID"},
    {"en", "addons.outputHistorySwappedFaces", "Swapped faces"},
    {"en", "addons.outputHistorySwappedFacesCount", "Swapped {count} faces"},
    {"en", "addons.outputHistoryClose", "Close"},
    {"en", "addons.outputHistoryStatusYes", "Yes"},
    {"en", "addons.outputHistoryStatusNo", "No"},
    {"en", "addons.enhancementFlags", "Enhancement Flags"},
    {"en", "addons.customLabel", "Custom"},
    {"en", "addons.skinBeautifyTitle", "Skin Beautification"},
    {"en", "addons.skinBeautifySubtitle", "Customize for a natural and balanced complexion."},
    {"en", "addons.smoothSkin", "Smooth Skin"},
    {"en", "addons.smoothSkinSubtitle", "Reduce wrinkles for a smoother skin surface."},
    {"en", "addons.skinLighting", "Skin Lighting"},
    {"en", "addons.skinLightingSubtitle", "Gently brighten skin for a fresh look."},
    {"en", "addons.whitePinkSkin", "White Pink Skin"},
    {"en", "addons.whitePinkSkinSubtitle", "Adjust skin to a natural rosy white tone."},
    {"en", "addons.additionalOptionsTitle", "Additional Options"},
    {"en", "addons.evenSkinTone", "Even Skin Tone"},
    {"en", "addons.evenSkinToneSubtitle", "Even out skin tone and reduce discoloration."},
    {"en", "addons.enhanceDetail", "Enhance Detail"},
    {"en", "addons.enhanceDetailSubtitle", "Preserve and clarify essential skin details."},
    {"en", "addons.facialDetail", "Facial Detail"},
    {"en", "addons.skinTone", "Skin Tone"},
    {"en", "addons.generate", "Suggest Prompt"},
    {"en", "addons.savePrompt", "Save prompt"},
    {"en", "addons.savePromptTitle", "Save this prompt"},
    {"en", "addons.savePromptPreviewPlaceholder", "Result preview image"},
    {"en", "addons.savePromptNameLabel", "Prompt name"},
    {"en", "addons.savePromptNameHint", "Enter prompt name..."},
    {"en", "addons.savePromptNameRequired", "Please enter prompt name"},
    {"en", "addons.savePromptContentLabel", "Prompt content"},
    {"en", "addons.savePromptTagLabel", "Select category tags"},
    {"en", "addons.savePromptAddTag", "+ Create new tag"},
    {"en", "addons.savePromptAddTagHint", "Enter tag..."},
    {"en", "addons.savePromptSave", "Save"},
    {"en", "addons.savePromptSuccess", "Added prompt {name} successfully"},
    {"en", "addons.savedPrompts", "Saved prompts"},
    {"en", "addons.deletePrompt", "Delete prompt"},
    {"en", "addons.deletePromptTitle", "Delete prompt"},
    {"en", "addons.deletePromptConfirm", "Are you sure you want to delete this prompt?"},
    {"en", "addons.deletePromptSuccess", "Deleted prompt {name} successfully"},
    {"en", "addons.editPromptTitle", "Edit prompt"},
    {"en", "addons.updatePromptSuccess", "Prompt updated successfully"},
    {"en", "addons.updatePromptFailed", "Update failed"},
    {"en", "addons.backToList", "Back to the AI tools"},
    {"en", "addons.selectImage", "Select"},
    {"en", "addons.selectPhotos", "Select Photos"},
    {"en", "addons.selected", "Selected {count} photos"},
    {"en", "addons.selectedCount", "Selected {count}"},
    {"en", "addons.photosSelected", "{count} photos selected"},
    {"en", "addons.selectedAll", "Selected all"},
    {"en", "addons.done", "Done"},
    {"en", "addons.selectAll", "Select All"},
    {"en", "addons.deselectAll", "Deselect All"},
    {"en", "addons.noFaceDetected", "No face detected"},
    {"en", "addons.selectFaceToEnhance", "Select face to enhance"},
    {"en", "addons.maxSelectOptions", "Maximum 3 select options"},
    {"en", "addons.model", "Model"},
    {"en", "addons.enhance", "Enhance"},
    {"en", "addons.adjustSharpness", "Adjust Sharpness"},
    {"en", "addons.processingMode", "Processing Mode"},
    {"en", "addons.subtle", "Subtle"},
    {"en", "addons.strong", "Strong"},
    {"en", "addons.colorize", "Colorize"},
    {"en", "addons.restoreAdvance", "Restore advance"},
    {"en", "addons.restoreDrawHair", "Draw hair"},
    {"en", "addons.restoreAsianFace", "Asian face"},
    {"en", "addons.restoreDrawClothing", "Draw clothing"},
    {"en", "addons.restoreEnhanceBackground", "Enhance background"},
    {"en", "addons.restoreFollowFaceDetails", "Follow face details"},
    {"en", "addons.restoreSignature", "Signature"},
    {"en", "addons.restoreAgeLabel", "Age (Optional)"},
    {"en", "addons.age", "Age"},
    {"en", "addons.optionsLabel", "Options"},
    {"en", "addons.restoreAgeTooltip", "If left blank, the AI will automatically infer the age from the photo content. If entered, the AI will prioritize using this value to improve recovery results."},
    {"en", "addons.restoreAgeHint", "e.g., 2 or 25"},
    {"en", "addons.restoreAgeHelper", "Age information helps the AI restore the face, body proportions, and skin color more accurately."},
    {"en", "addons.upscalePhoto", "Upscale photo (Max 4K)"},
    {"en", "addons.hintPromptWithLimit", "Prompt (max {limit} characters)..."},
    {"en", "addons.swapChangeImage", "Change image"},
    {"en", "addons.swapFacesDetected", "{count} face(s) detected"},
    {"en", "addons.swapNoFaceDetected", "No face detected"},
    {"en", "addons.swapAddFace", "Add face"},
    {"en", "addons.swapSelected", "Selected: {count}"},
    {"en", "addons.swapChooseFaceToAdd", "Choose a face to add to the list"},
    {"en", "addons.swapNoTargetImage", "No target image"},
    {"en", "addons.swapDetecting", "Detecting faces..."},
    {"en", "addons.swapUploadTarget", "Upload target image"},
    {"en", "addons.swapNoFaceFromTarget", "No face found in the target image."},
    {"en", "addons.swapChooseFaceOnTarget", "Choose a face on the target image"},
    {"en", "addons.swapNoFaceChosen", "No face selected. Tap \"Add face\" to begin."},
    {"en", "addons.swapStep1", "STEP 1"},
    {"en", "addons.swapSelectOriginalPerson", "Select people in the original photo"},
    {"en", "addons.swapPersonIndex", "Person #{index}"},
    {"en", "addons.swapSelectedLabel", "Selected: "},
    {"en", "addons.swapPeopleCount", "{count} person(s)"},
    {"en", "addons.swapStep2", "STEP 2"},
    {"en", "addons.swapReplacementFaceImage", "Replacement face image"},
    {"en", "addons.swapDetectingFaces", "Detecting faces..."},
    {"en", "addons.swapChooseReplacementImage", "Choose replacement image"},
    {"en", "addons.swapPleaseWait", "Please wait a moment"},
    {"en", "addons.swapDragDropOrCreateToUpload", "Drag and drop or click to upload"},
    {"en", "addons.swapSupportedFormatsAndSizeLimit", "Supports JPG, PNG, WEBP. Max 100MB"},
    {"en", "addons.swapStep3", "STEP 3"},
    {"en", "addons.swapAssignReplacementFace", "Assign replacement face"},
    {"en", "addons.swapPleaseSelectAtLeastOnePerson", "Please select at least one person in Step 1"},
    {"en", "addons.swapFaceIndex", "Face #{index}"},
    {"en", "addons.swapSelectFace", "Select Face"},
    {"en", "addons.swapImageFileNotFound", "Image file not found."},
    {"en", "addons.swapSupportedFormatsOnly", "Only JPG, PNG, WEBP formats are supported."},
    {"en", "addons.swapSizeLimitExceeded", "Image file size exceeds the 100MB limit."},
    {"en", "addons.swapNoValidImageFound", "No valid image file found (JPG, PNG, WEBP)."},
    {"en", "addons.swapUploadFailed", "Upload failed."},
    {"en", "addons.swapNoUploadDataReturned", "No uploaded data returned."},
    {"en", "addons.swapNoJobIdToDetect", "No job_id to detect face."},
    {"en", "addons.swapNoSourceImage", "Please select a source image."},
    {"en", "addons.swapSourceImageInvalid", "Source image does not have a valid URL or fileId."},
    {"en", "addons.swapNoTargetImageOrUploading", "Please select a target image or wait for upload to complete."},
    {"en", "addons.swapTargetImageNoFileId", "Target image does not have a file ID. Please wait for upload to complete."},
    {"en", "addons.swapNoSourceFaceSelected", "Please select a source face."},
    {"en", "addons.swapNoTargetImageFileToCrop", "No target image file (preview upload) to crop face. Please select target image again."},
    {"en", "addons.swapMissingTargetFace", "Missing corresponding target face on the target image."},
    {"en", "addons.swapTargetFaceNotFound", "Target face not found on target image (id: {id})."},
    {"en", "addons.swapTargetFaceInvalidBbox", "Target face does not have a valid bounding box (id: {id})."},
    {"en", "addons.swapCropFaceFailed", "Failed to crop face from target image: {error}"},
    {"en", "addons.swapCropDataEmpty", "Target face cropped data is empty."},
    {"en", "addons.swapUploadCropFailed", "Failed to upload target cropped face."},
    {"en", "addons.swapUploadCropCountMismatch", "Uploaded crop count mismatch ({uploaded}/{total})."},
    {"en", "addons.swapResetConfirmMessage", "Are you sure you want to start over? All replacement images and assigned faces will be reset."},
    {"en", "addons.savedImagesTitle", "Saved images ({count}) · tap to use"},
    {"en", "addons.maxUploadLimit", "You can upload a maximum of {count} images at a time."},
    {"en", "addons.savedImagesRetention", "7 days"},
    {"en", "addons.addMoreImages", "Add image"},
    {"en", "addons.savedImagesGridInfo", "4-column grid, scrolls vertically when exceeding frame height — top preview frame stays fixed"},
    {"en", "addons.manage", "Manage"},
    {"en", "addons.manageSavedImagesTitle", "Manage saved images"},
    {"en", "addons.manageSavedImagesMessage", "You will be redirected to Preferences to view and manage saved images."},
    {"en", "addons.imageNotExist", "Image does not exist"},
    {"en", "addons.filterSettings", "AI Tool Settings"},
    {"en", "addons.idPhotoSize", "Aspect ratio"},
    {"en", "addons.idPhotoBackgroundColor", "Background color"},
    {"en", "addons.idPhotoCustomColor", "Custom color code"},
    {"en", "addons.idPhotoColorAppliedHint", "Background color will be applied to the selected template"},
    {"en", "addons.idPhotoInvalidHex", "Invalid color code"},
    {"en", "addons.keepGlasses", "Remove glasses"},
    {"en", "addons.keepGlassesDescription", "When enabled, AI will try to remove the person's glasses when creating the ID photo."},
    {"en", "addons.keepGlassesTooltip", "AI will prioritize removing the glasses when the face can be clearly recognized in the original photo. If the image quality is low or the glasses obscure parts of the face, the result may not look completely natural."},
    {"en", "addons.keepOriginalOutfit", "Keep original outfit"},
    {"en", "addons.keepOriginalOutfitDescription1", "Keep original outfit in the photo."},
    {"en", "addons.keepOriginalOutfitDescription2", "When enabled, template selection below will be hidden."},
    {"en", "addons.keepOriginalOutfitTooltip", "Keep original outfit in the photo instead of changing to a template."},
    {"en", "addons.keepBlemishes", "Keep facial features"},
    {"en", "addons.keepBlemishesDescription", "When enabled, AI will try to keep facial features like moles, freckles, birthmarks, scars... when creating the ID photo."},
    {"en", "addons.lightingNoRunray", "No light rays"},
    {"en", "addons.lightingNoRunrayDescription", "Enable to remove light rays when applying the effect."},
    {"en", "addons.lightingNoRunrayTooltip", "Enable to remove light rays when applying the effect."},
    {"en", "addons.removeObjectHint", "Paint or select the object to remove using the tools below, then click Apply for AI to process the image."},
    {"en", "addons.removeObjectTools", "Tools"},
    {"en", "addons.removeObjectToolDraw", "Draw"},
    {"en", "addons.removeObjectToolClick", "Click"},
    {"en", "addons.removeObjectToolClickHint", "Click an object to segment it locally with SAM"},
    {"en", "addons.removeObjectToolSelection", "Selection"},
    {"en", "addons.removeObjectToolSelectionHint", "Select removal area with Lasso, Marquee or Polygon"},
    {"en", "addons.removeObjectSelectionLasso", "Lasso"},
    {"en", "addons.removeObjectSelectionMarquee", "Marquee"},
    {"en", "addons.removeObjectSelectionPolygon", "Polygon"},
    {"en", "addons.removeObjectSelectionHintLasso", "Freely drag mouse to enclose objects to remove"},
    {"en", "addons.removeObjectSelectionHintMarquee", "Drag mouse to create a rectangular selection around objects"},
    {"en", "addons.removeObjectSelectionHintPolygon", "Click points to define a polygon area (double click or click start point to close)"},
    {"en", "addons.removeObjectToolForeground", "Foreground"},
    {"en", "addons.removeObjectToolForegroundHint", "Select foreground region — coming soon"},
    {"en", "addons.removeObjectToolComingSoon", "This feature is under research"},
    {"en", "addons.removeObjectBrushSize", "Brush size"},
    {"en", "addons.removeObjectEraserHint", "Hold Alt (⌥ on macOS) while drawing to erase mask"},
    {"en", "addons.removeObjectSpacePanHint", "Hold Space to pan temporarily while a mask tool is active"},
    {"en", "addons.removeObjectClickBorderSize", "Border width"},
    {"en", "addons.removeObjectClickBorderSmoothness", "Border smoothness"},
    {"en", "addons.removeObjectClearMask", "Clear mask"},
    {"en", "addons.removeObjectUndo", "Undo"},
    {"en", "addons.removeObjectRedo", "Redo"},
    {"en", "addons.removeObjectSegmenting", "Segmenting…"},
    {"en", "addons.removeObjectSegmentFailed", "Could not segment at this point. Try another spot or use the brush."},
    {"en", "addons.removeObjectClickUnavailable",
     "Click selection is not available in this build. Use the brush or a selection instead."},
    {"en", "addons.removeObjectSamDownloading", "Preparing image and model…"},
    {"en", "addons.removeObjectDeselect", "Deselect"},
    {"en", "addons.removeObjectSaveUpload", "Save & upload mask"},
    {"en", "addons.removeObjectStatusNotDrawn", "No mask drawn"},
    {"en", "addons.removeObjectStatusNeedUpload", "Upload required"},
    {"en", "addons.removeObjectStatusUploading", "Uploading mask..."},
    {"en", "addons.removeObjectStatusReady", "Ready to apply"},
    {"en", "addons.removeObjectStatusError", "Mask upload failed"},
    {"en", "addons.removeObjectApplyNotReady", "Draw a mask before Apply."},
    {"en", "addons.removeObjectMaskDirty", "Mask changed — upload again before Apply."},
    {"en", "addons.removeObjectMaskNotReady", "Mask not ready — skipped in queue."},
    {"en", "addons.removeObjectQueued", "Image added to remove-object queue."},
    {"en", "addons.removeObjectStartOver", "Start over"},
    {"en", "addons.removeObjectStartOverConfirm", "Return to the original image and clear all current selections?"},
    {"en", "addons.removeObjectHintAfterResult", "Continue selecting areas to remove on the result image, then click Apply."},
    {"en", "addons.queueImagesAddedWaiting", "Added {count} photos and waiting to process"},
    {"en", "addons.fileSkipWarning", "Warning - Files Skipped"},
    {"en", "addons.skippedRawFiles", "Skipped {count} unsupported RAW files:\n{list}"},
    {"en", "addons.skippedSizeFiles", "Skipped {count} photos exceeding 100MB limit:\n{list}"},
    {"en", "addons.willUpload", "Will upload {count} photos ({size}MB)."},
    {"en", "addons.noValidImageFound", "No valid image files found. Supported: {extensions}."},
    {"en", "addons.selectImages", "Select images"},
    {"en", "addons.queueItemNoFileId", "Image «{filename}» has no file_id yet — skipped in queue. Wait for upload to complete then add again."},
    {"en", "addons.makeupRetouchNoFaceDetected", "Could not detect a face in the image. Please select another image with a clearly visible full face and not cropped too closely."},
    {"en", "addons.imageOriginalFileMovedOrDeleted", "The image path has changed or the image is no longer available. Please select the image again."},
    {"en", "addons.imageOriginalFileMovedOrDeletedWithName", "The path for image '{fileName}' has changed or the image is no longer available. Please select the image again."},
    {"en", "addons.swapFaceNotSupportedAuto", "Swap Face does not support auto-processing from queue. Please apply manually for each image."},
    {"en", "addons.noProcessIdForSlice", "No valid processId received for the just-sent slice — queue paused."},
    {"en", "addons.processingTime", "Processing Time"},
    {"en", "addons.estimatedSeconds", "Estimated: {seconds} seconds"},
    {"en", "addons.estimatedEndClockAndRemaining", "~{time} · {seconds}s left"},
    {"en", "addons.queuePreparingPleaseWait", "Preparing to process, please wait"},
    {"en", "addons.queueWaiting", "Waiting"},
    {"en", "addons.queueWaitingSlot", "Waiting for processing slot..."},
    {"en", "addons.aboutToStart", "About to start • {time}"},
    {"en", "addons.processing", "Processing"},
    {"en", "addons.completed", "Completed"},
    {"en", "addons.addonQueueFinishedAt", "Finished at {time} · {date}"},
    {"en", "addons.imageStripWaiting", "Waiting"},
    {"en", "addons.imageStripWaitingToStart", "Waiting"},
    {"en", "addons.imageStripProcessing", "Processing"},
    {"en", "addons.missingExportId4k", "Missing export id for 4K quality."},
    {"en", "addons.exportProcessingWithQueue", "Exporting {count} images. Open Task Manager to track progress."},
    {"en", "addons.exportProcessingOnServer", "Export is being processed on the server."},
    {"en", "addons.exportLocalQueuedToTaskManager", "Exporting {count} photo(s). Open Task manager to track progress."},
    {"en", "addons.shareLogicNotAttached", "Share logic not attached."},
    {"en", "addons.downloadTitle", "Export Images"},
    {"en", "addons.exportLimitSelect", "You can only select {count} more photo(s)!"},
    {"en", "addons.exportLimitReached", "You have reached the export limit!"},
    {"en", "addons.serverPrepSourceFailed", "Could not prepare source image on server. Please try again."},
    {"en", "addons.serverPrepTargetFailed", "Could not prepare target image on server. Please try again."},
    {"en", "addons.queuePayloadSwapfaceFailed", "Could not create queue payload for Swap Face."},
    {"en", "addons.queuePayloadAddonFailed", "Could not create queue payload for this AI tool."},
    {"en", "addons.queueEmpty", "Queue is empty."},
    {"en", "addons.deleteImage", "Delete Image"},
    {"en", "addons.deleteImageConfirm", "Delete image from list?"},
    {"en", "addons.deleteImageConfirmSub", "Image will be removed from the list. The original file will be retained on the device."},
    {"en", "addons.deleteImageConfirmPrimary", "Delete Image"},
    {"en", "addons.deleteImageConfirmSecondary", "Cancel"},
    {"en", "addons.selectedPhotosCount", "Selected {count} photos"},
    {"en", "addons.deleteCount", "Delete ({count})"},
    {"en", "addons.deleteAll", "Delete all"},
    {"en", "addons.deleteSelectedImagesConfirmTitle", "Delete ({count} photos) from list"},
    {"en", "addons.deleteAllImagesConfirmTitle", "Delete all photos from list"},
    {"en", "addons.deleteImagesConfirmSub", "Photos will be removed from the list. The original files will be retained on the device."},
    {"en", "addons.noImages", "No photos"},
    {"en", "addons.backgroundReplace.changeImage", "Change image"},
    {"en", "addons.backgroundReplace.loading", "Loading..."},
    {"en", "addons.backgroundReplace.uploadBackground", "Upload background"},
    {"en", "addons.backgroundReplace.noBackgroundSelected", "No background image selected"},
    {"en", "addons.backgroundReplace.backgroundSelected", "Background selected"},
    {"en", "addons.backgroundReplace.removeImage", "Remove image"},
    {"en", "addons.backgroundReplace.selectBackgroundImage", "Select background image"},
    {"en", "addons.backgroundReplace.noValidImageFile", "No valid image files found."},
    {"en", "addons.backgroundReplace.imageFileNotFound", "Image file not found."},
    {"en", "addons.backgroundReplace.uploadFailed", "Upload failed."},
    {"en", "addons.backgroundReplace.noUploadDataReturned", "No upload data returned."},
    {"en", "addons.backgroundReplace.uploadReferenceFailed", "Failed to upload reference background image."},
    {"en", "addons.backgroundReplace.pleaseSelectReference", "Please select a reference background image."},
    {"en", "addons.productBackground.dragDropHint", "Drag and drop images here"},
    {"en", "addons.productBackground.or", "or"},
    {"en", "addons.productBackground.chooseFromDevice", "Choose image from device"},
    {"en", "addons.productBackground.supportedFormats", "Supports JPG, PNG, WEBP. Max 100MB"},
    {"en", "addons.productBackground.changeImage", "Change image"},
    {"en", "addons.productBackground.removeImage", "Remove image"},
    {"en", "addons.productBackground.uploading", "Loading..."},
    {"en", "addons.productBackground.referenceSelected", "Background selected"},
    {"en", "addons.productBackground.imageFileNotFound", "Image file not found."},
    {"en", "addons.productBackground.uploadFailed", "Upload failed."},
    {"en", "addons.productBackground.noUploadDataReturned", "No upload data returned."},
    {"en", "addons.productBackground.uploadReferenceFailed", "Failed to upload reference background image."},
    {"en", "addons.productBackground.pleaseSelectReference", "Please select a reference background image."},
    {"en", "addons.productRetouch.promptOptional", "Prompt (optional)"},
    {"en", "addons.productRetouch.hintPrompt", "Enter your request (optional)..."},
    {"en", "addons.productRetouch.editingOptions", "Editing options"},
    {"en", "addons.productRetouch.options.removeScratches", "Remove scratches"},
    {"en", "addons.productRetouch.options.removeDust", "Remove dust"},
    {"en", "addons.productRetouch.options.polishSurface", "Polish surface"},
    {"en", "addons.beautifyHouse.promptOptional", "Description (optional)"},
    {"en", "addons.beautifyHouse.hintPrompt", "E.g. Brighten the space, modernize the facade, luxurious interior styling..."},
    {"en", "addons.inpaintWhiteMask.hint", "Use the brush to paint the area where you want to place the object (optional). If you don't paint a region, AI will automatically choose a suitable location."},
    {"en", "addons.inpaintWhiteMask.promptLabel", "Object description"},
    {"en", "addons.inpaintWhiteMask.hintPrompt", "Enter the description of the object to add (required)."},
    {"en", "addons.inpaintWhiteMask.regionTools", "Placement region (optional)"},
    {"en", "addons.inpaintWhiteMask.toolDraw", "Draw"},
    {"en", "addons.inpaintWhiteMask.brushSize", "Brush size"},
    {"en", "addons.inpaintWhiteMask.eraserHint", "Hold Alt (⌥ on macOS) while drawing to erase painted areas"},
    {"en", "addons.inpaintWhiteMask.spacePanHint", "Hold Space to temporarily pan while drawing"},
    {"en", "addons.fashionTryon.modelImageOptional", "Add outfit image to replace (optional)"},
    {"en", "addons.fashionTryon.dragDropHint", "Drag and drop image here"},
    {"en", "addons.fashionTryon.or", "or"},
    {"en", "addons.fashionTryon.chooseFromDevice", "Choose image"},
    {"en", "addons.fashionTryon.supportedFormats", "Supports JPG, PNG, WEBP. Max 100MB"},
    {"en", "addons.fashionTryon.replaceImage", "Change image"},
    {"en", "addons.fashionTryon.removeImage", "Remove image"},
    {"en", "addons.fashionTryon.uploading", "Loading..."},
    {"en", "addons.fashionTryon.referenceSelected", "Model image selected"},
    {"en", "addons.fashionTryon.promptOptional", "Prompt (optional)"},
    {"en", "addons.fashionTryon.hintPrompt", "Enter your request (optional)..."},
    {"en", "addons.fashionTryon.selectRatio", "Select aspect ratio (optional)"},
    {"en", "addons.fashionTryon.uploadReferenceFailed", "Failed to upload reference model image."},
    {"en", "addons.fashionTryon.uploadFailed", "Upload failed."},
    {"en", "addons.fashionTryon.noUploadDataReturned", "No upload data returned."},
    {"en", "addons.headSwap.headImageOptional", "Add head image to swap"},
    {"en", "addons.headSwap.dragDropHint", "Drag and drop image here"},
    {"en", "addons.headSwap.or", "or"},
    {"en", "addons.headSwap.chooseFromDevice", "Choose image"},
    {"en", "addons.headSwap.supportedFormats", "Supports JPG, PNG, WEBP. Max 100MB"},
    {"en", "addons.headSwap.replaceImage", "Change image"},
    {"en", "addons.headSwap.removeImage", "Remove image"},
    {"en", "addons.headSwap.uploading", "Loading..."},
    {"en", "addons.headSwap.referenceSelected", "Reference image selected"},
    {"en", "addons.headSwap.uploadReferenceFailed", "Failed to upload reference image."},
    {"en", "addons.headSwap.uploadFailed", "Upload failed."},
    {"en", "addons.headSwap.noUploadDataReturned", "No upload data returned."},
    {"en", "addons.headSwap.pleaseSelectReference", "Please select a reference image."},
    {"en", "addons.headSwap.note", "Best results with 1-person photos. Multi-person photos are supported but may look less natural."},
    {"en", "addons.bodyShape.title", "Body Slimming"},
    {"en", "addons.bodyShape.description", "Select the appropriate body slimming level.\nNatural, balanced results while preserving original body characteristics."},
    {"en", "addons.bodyShape.levelTitle", "Slimming level"},
    {"en", "addons.bodyShape.level1", "Level 1"},
    {"en", "addons.bodyShape.level1Sub", "Light"},
    {"en", "addons.bodyShape.level2", "Level 2"},
    {"en", "addons.bodyShape.level2Sub", "Medium"},
    {"en", "addons.bodyShape.level3", "Level 3"},
    {"en", "addons.bodyShape.level3Sub", "Noticeable"},
    {"en", "addons.bodyShape.level4", "Level 4"},
    {"en", "addons.bodyShape.level4Sub", "Maximum"},
    {"en", "addons.bodyShape.tip", "Results may vary depending on posture, clothing, and body proportions."},
    {"en", "addons.bodyShape.processingText", "Processing Body Slimming for {count} photo(s)..."},
    {"en", "addons.enhanceFaceModels.rebuild", "Detail Enhancement"},
    {"en", "addons.enhanceFaceModels.polish", "Natural Polish"},
    {"en", "addons.enhanceFaceModels.identity", "Original Identity"},
    {"en", "addons.fashionTryon.pleaseSelectReference", "Please select a reference model image."},
    // vi
    {"vi", "addons.promptCount", "{count} mô tả"},
    {"vi", "addons.templateNumber", "Mẫu #{number}"},
    {"vi", "addons.outputHistoryStrength", "Cường độ (Strength)"},
    {"vi", "addons.outputHistorySwappedFacesCount", "Đã thay {count} khuôn mặt"},
    {"vi", "addons.savePrompt", "Lưu mô tả"},
    {"vi", "addons.savePromptTitle", "Lưu mô tả"},
    {"vi", "addons.savePromptSuccess", "Thêm mô tả {name} thành công"},
    {"vi", "addons.deletePromptSuccess", "Xóa mô tả {name} thành công"},
    {"vi", "addons.selected", "Đã chọn {count} ảnh"},
    {"vi", "addons.selectedCount", "Đã chọn {count}"},
    {"vi", "addons.photosSelected", "Đã chọn {count} ảnh"},
    {"vi", "addons.hintPromptWithLimit", "Mô tả chỉnh sửa (tối đa {limit} ký tự)..."},
    {"vi", "addons.swapFacesDetected", "Đã nhận diện: {count} khuôn mặt"},
    {"vi", "addons.swapAddFace", "Thêm khuôn mặt"},
    {"vi", "addons.swapSelected", "Đã chọn: {count}"},
    {"vi", "addons.swapNoFaceChosen", "Chưa chọn khuôn mặt nào. Bấm \"Thêm khuôn mặt\" để bắt đầu."},
    {"vi", "addons.swapPersonIndex", "Người #{index}"},
    {"vi", "addons.swapSelectedLabel", "Đã chọn: "},
    {"vi", "addons.swapPeopleCount", "{count} khuôn mặt"},
    {"vi", "addons.swapFaceIndex", "Mặt #{index}"},
    {"vi", "addons.swapTargetFaceNotFound", "Không tìm thấy khuôn mặt thay thế trên ảnh thay thế (id: {id})."},
    {"vi", "addons.swapTargetFaceInvalidBbox", "Khuôn mặt thay thế không có khung nhận diện hợp lệ (id: {id})."},
    {"vi", "addons.swapCropFaceFailed", "Không cắt được ảnh mặt từ ảnh thay thế: {error}"},
    {"vi", "addons.swapUploadCropCountMismatch", "Số file cắt tải lên không khớp ({uploaded}/{total})."},
    {"vi", "addons.savedImagesTitle", "Ảnh đã lưu ({count}) · chạm để dùng"},
    {"vi", "addons.maxUploadLimit", "Bạn có thể tải lên tối đa {count} ảnh mỗi lần."},
    {"vi", "addons.keepGlasses", "Không giữ mắt kính"},
    {"vi", "addons.removeObjectHint", "Tô hoặc chọn đối tượng cần xóa bằng công cụ bên dưới, sau đó nhấn Áp dụng để AI xử lý ảnh."},
    {"vi", "addons.removeObjectToolClick", "Click"},
    {"vi", "addons.removeObjectSelectionLasso", "Lasso"},
    {"vi", "addons.removeObjectToolForeground", "Foreground"},
    {"vi", "addons.removeObjectStatusReady", "Sẵn sàng Apply"},
    {"vi", "addons.queueImagesAddedWaiting", "Đã thêm {count} ảnh và đang chờ xử lý"},
    {"vi", "addons.skippedRawFiles", "Đã bỏ qua {count} file RAW không hỗ trợ:\n{list}"},
    {"vi", "addons.skippedSizeFiles", "Đã bỏ qua {count} ảnh do vượt quá giới hạn 100MB:\n{list}"},
    {"vi", "addons.willUpload", "Sẽ upload {count} ảnh ({size}MB)."},
    {"vi", "addons.noValidImageFound", "Không tìm thấy file ảnh hợp lệ. Hỗ trợ: {extensions}."},
    {"vi", "addons.queueItemNoFileId", "Ảnh «{filename}» chưa có file_id — đã bỏ qua trong hàng đợi. Đợi upload xong rồi thêm lại."},
    {"vi", "addons.serverPrepProbeFailed", "Không kiểm tra được ảnh trên server, vui lòng thử lại"},
    {"vi", "addons.imageOriginalFileMovedOrDeletedWithName", "Đường dẫn ảnh «{fileName}» đã thay đổi hoặc ảnh không còn khả dụng. Vui lòng chọn lại ảnh."},
    {"vi", "addons.estimatedSeconds", "Ước tính: {seconds} giây"},
    {"vi", "addons.estimatedEndClockAndRemaining", "~{time} · còn {seconds}s"},
    {"vi", "addons.aboutToStart", "Sắp bắt đầu • {time}"},
    {"vi", "addons.completed", "Hoàn thành"},
    {"vi", "addons.addonQueueFinishedAt", "Hoàn tất lúc {time} · {date}"},
    {"vi", "addons.imageStripWaiting", "Đang chờ"},
    {"vi", "addons.imageStripProcessing", "Đang xử lý"},
    {"vi", "addons.exportProcessingWithQueue", "Đang xuất {count} ảnh. Mở Quản lý tác vụ để theo dõi tiến độ."},
    {"vi", "addons.exportLocalQueuedToTaskManager", "Đang xuất {count} ảnh. Mở Quản lý tác vụ để theo dõi tiến độ."},
    {"vi", "addons.exportLimitSelect", "Bạn chỉ có thể chọn thêm {count} ảnh nữa!"},
    {"vi", "addons.selectedPhotosCount", "Đã chọn {count} ảnh"},
    {"vi", "addons.deleteCount", "Xóa ({count})"},
    {"vi", "addons.deleteSelectedImagesConfirmTitle", "Xóa ({count} ảnh) khỏi danh sách"},
    {"vi", "addons.backgroundReplace.uploadFailed", "Upload thất bại."},
    {"vi", "addons.backgroundReplace.noUploadDataReturned", "Không có dữ liệu upload trả về."},
    {"vi", "addons.productBackground.uploadFailed", "Upload thất bại."},
    {"vi", "addons.productBackground.noUploadDataReturned", "Không có dữ liệu upload trả về."},
    {"vi", "addons.productRetouch.promptOptional", "Mô tả (không bắt buộc)"},
    {"vi", "addons.beautifyHouse.promptOptional", "Mô tả (không bắt buộc)"},
    {"vi", "addons.fashionTryon.uploadFailed", "Upload thất bại."},
    {"vi", "addons.fashionTryon.noUploadDataReturned", "Không có dữ liệu upload trả về."},
    {"vi", "addons.headSwap.uploadFailed", "Upload thất bại."},
    {"vi", "addons.headSwap.noUploadDataReturned", "Không có dữ liệu upload trả về."},
    {"vi", "addons.bodyShape.description", "Chọn mức độ thon dáng phù hợp.\nKết quả tự nhiên, cân đối và vẫn giữ nguyên đặc điểm cơ thể."},
    {"vi", "addons.bodyShape.processingText", "Đang xử lý Thon gọn dáng {count} ảnh..."},
    // zh
    {"zh", "addons.title", "AI 工具"},
    {"zh", "addons.promptCount", "{count} 个提示词"},
    {"zh", "addons.templateNumber", "模板 #{number}"},
    {"zh", "addons.outputHistoryAddon", "AI 工具"},
    {"zh", "addons.outputHistoryPrompt", "提示词"},
    {"zh", "addons.outputHistoryStrength", "强度"},
    {"zh", "addons.outputHistorySwappedFacesCount", "已替换 {count} 张人脸"},
    {"zh", "addons.savePromptSuccess", "成功添加提示词 {name}"},
    {"zh", "addons.deletePromptSuccess", "成功删除提示词 {name}"},
    {"zh", "addons.selected", "已选择 {count} 张照片"},
    {"zh", "addons.selectedCount", "已选择 {count}"},
    {"zh", "addons.photosSelected", "已选择 {count} 张照片"},
    {"zh", "addons.hintPromptWithLimit", "提示词（最多 {limit} 个字符）..."},
    {"zh", "addons.swapFacesDetected", "已检测到 {count} 张人脸"},
    {"zh", "addons.swapAddFace", "添加人脸"},
    {"zh", "addons.swapSelected", "已选择：{count}"},
    {"zh", "addons.swapNoFaceChosen", "尚未选择人脸。点击\"添加人脸\"开始。"},
    {"zh", "addons.swapPersonIndex", "人物 #{index}"},
    {"zh", "addons.swapSelectedLabel", "已选择："},
    {"zh", "addons.swapPeopleCount", "{count} 人"},
    {"zh", "addons.swapFaceIndex", "脸部 #{index}"},
    {"zh", "addons.swapTargetFaceNotFound", "在目标图片上未找到目标人脸 (id: {id})。"},
    {"zh", "addons.swapTargetFaceInvalidBbox", "目标人脸没有有效的包围盒 (id: {id})。"},
    {"zh", "addons.swapCropFaceFailed", "无法从目标图片中裁剪人脸: {error}"},
    {"zh", "addons.swapUploadCropCountMismatch", "上传的裁剪文件数量不匹配 ({uploaded}/{total})。"},
    {"zh", "addons.savedImagesTitle", "已保存的图片 ({count}) · 点击使用"},
    {"zh", "addons.maxUploadLimit", "您每次最多可上传 {count} 张图片。"},
    {"zh", "addons.keepGlasses", "去除眼镜"},
    {"zh", "addons.removeObjectHint", "使用下方工具涂抹或点选要移除的对象，然后点击「应用」让 AI 处理图片。"},
    {"zh", "addons.removeObjectToolClick", "点击"},
    {"zh", "addons.removeObjectSelectionLasso", "套索"},
    {"zh", "addons.removeObjectToolForeground", "前景"},
    {"zh", "addons.removeObjectStatusReady", "可以应用"},
    {"zh", "addons.queueImagesAddedWaiting", "已添加 {count} 张照片，等待处理"},
    {"zh", "addons.skippedRawFiles", "已跳过 {count} 个不支持的 RAW 文件：\n{list}"},
    {"zh", "addons.skippedSizeFiles", "已跳过 {count} 个超过 100MB 限制的照片：\n{list}"},
    {"zh", "addons.willUpload", "将上传 {count} 张照片（{size}MB）。"},
    {"zh", "addons.noValidImageFound", "未找到有效的图片文件。支持：{extensions}。"},
    {"zh", "addons.queueItemNoFileId", "图片«{filename}»尚未有file_id — 已在队列中跳过。请等待上传完成后再添加。"},
    {"zh", "addons.imageOriginalFileMovedOrDeletedWithName", "图片 '{fileName}' 路径已更改或图片不可用。请重新选择图片。"},
    {"zh", "addons.estimatedSeconds", "预计：{seconds} 秒"},
    {"zh", "addons.estimatedEndClockAndRemaining", "~{time} · 剩余 {seconds} 秒"},
    {"zh", "addons.aboutToStart", "即将开始 • {time}"},
    {"zh", "addons.completed", "已完成"},
    {"zh", "addons.addonQueueFinishedAt", "完成于 {time} · {date}"},
    {"zh", "addons.imageStripWaiting", "等待中"},
    {"zh", "addons.imageStripProcessing", "处理中"},
    {"zh", "addons.exportProcessingWithQueue", "正在导出 {count} 张图片。请打开任务管理器查看进度。"},
    {"zh", "addons.exportLocalQueuedToTaskManager", "正在导出 {count} 张照片。打开任务管理器查看进度。"},
    {"zh", "addons.exportLimitSelect", "您只能再选择 {count} 张图片！"},
    {"zh", "addons.selectedPhotosCount", "已选择 {count} 张图片"},
    {"zh", "addons.deleteCount", "删除 ({count})"},
    {"zh", "addons.deleteSelectedImagesConfirmTitle", "从列表中删除 ({count} 张图片)"},
    {"zh", "addons.bodyShape.description", "选择合适的塑形程度。\n自然均衡的效果，同时保留身体原有特征。"},
    {"zh", "addons.bodyShape.processingText", "正在处理 {count} 张照片的瘦身塑形..."},
};
// clang-format on

std::string str(const QString& text)
{
    // toStdString encodes as UTF-8, which is the form of the narrow literals in the table, so both
    // sides of a comparison hold the same bytes. It also gives gtest a type it can print, so a
    // failure shows the wording in Vietnamese or Chinese as readable text on a UTF-8 terminal.
    return text.toStdString();
}

// Takes the keys from the raw lines of the group rather than from the parsed hash. A QHash has no
// defined order and holds one value for a key, while this list keeps the order of the lines and
// any repeated key, and the comparison between locales depends on both.
QStringList addonKeys(const char* locale)
{
    QStringList keys;
    // The group name goes in without a trailing dot, and lines of the sub-groups come back as
    // well: the expected total in the key test counts them together with the direct keys.
    for (const QString& line : groupLines(locale, "addons"))
        keys << keyOfLine(line);
    return keys;
}

} // namespace

// Walks the table row by row with non-fatal checks, so one run lists all wrong rows. Changing a
// wording listed in the table means changing the shipped file and the row together. A key without
// a row, such as addons.queueServerUnreachable, is held to the general rules of the other tests
// but not to an exact wording.
TEST(AddonTexts, FixedTextsShipExactly)
{
    for (const FixedText& fixed : kFixedTexts) {
        const QString key = QString::fromLatin1(fixed.key);
        // The map is looked up anew for each row because rows of different locales can follow one
        // another. Nothing in the loop relies on the table being grouped by language.
        const QHash<QString, QString>& texts = shippedTexts(QString::fromLatin1(fixed.locale));
        // Presence is tested before the value is read, because QHash::value returns an empty
        // string for an unknown key. Without this step a missing key would look like a text that
        // ships empty.
        if (!texts.contains(key)) {
            // The message carries locale and key because every row fails at the same source
            // position, so the position alone would not tell which row is meant.
            ADD_FAILURE() << fixed.locale << " lacks " << fixed.key;
            // Skipping the comparison keeps a missing key to a single failure. Going on would
            // compare an empty string with the expected text and report the same key twice.
            continue;
        }
        // The comparison is exact, with no trimming or case folding. The English
        // addons.swapSelectedLabel must ship as "Selected: " with its trailing space, so
        // "Selected:" fails.
        EXPECT_EQ(str(texts.value(key)), std::string(fixed.text)) << fixed.locale << " " << fixed.key;
    }
}

// Establishes what the other tests build on: the three locales hold the same keys in the same
// order, and each key leads to a readable, non-blank text. The later tests take their keys from
// one locale and use them for all three, so when this test fails, failures further down may be
// mere consequences and this one is best settled first.
TEST(AddonTexts, EveryKeyHasATextInEveryLocale)
{
    // Vietnamese is the base: its keys are the reference for the count, the prefix check and the
    // comparison with the other locales.
    const QStringList baseKeys = addonKeys("vi");
    // 304 keys directly in the group and 180 in its sub-groups; the English-only
    // try-on key lives in the flat-only file.
    ASSERT_EQ(baseKeys.size(), 484);
    // The count alone would still match if one add-on line were lost and a line of another group
    // slipped in. The prefix includes the dot, so a key like addonsExtra.title would not pass as a
    // member of the group.
    for (const QString& key : baseKeys)
        EXPECT_TRUE(key.startsWith(QLatin1String("addons."))) << str(key);
    // Each locale is checked through its own lines and not through the base keys. A line that
    // exists in Chinese alone is therefore also tested for being readable and non-blank, before
    // the comparison at the end of the loop reports it as an extra.
    for (const char* locale : kLocales) {
        for (const QString& line : groupLines(locale, "addons")) {
            // The group may hold entries and nothing else. A line that starts with '#' is reported
            // with its raw content, since it has no usable key to name it by.
            EXPECT_FALSE(line.startsWith(QLatin1Char('#'))) << locale << ": " << str(line);
            // The key is cut from the raw line and then looked up in the parsed map, which brings
            // two readings of the same file together. A line with a broken value can still yield a
            // key here while the map has no entry for it, and that difference is what the next
            // check detects.
            const QString key = keyOfLine(line);
            // A line that does not parse as key and JSON string is missing from the reader's map.
            EXPECT_TRUE(shippedTexts(QString::fromLatin1(locale)).contains(key))
                << locale << ": unreadable line " << str(line);
            // Trimming makes a text of nothing but spaces count as empty. It affects this check
            // alone: "Selected: " becomes "Selected:" here and passes, and its trailing space
            // stays in the shipped text.
            EXPECT_FALSE(textOf(locale, key).trimmed().isEmpty()) << locale << " " << str(key);
        }
        // List equality compares length and then position by position. A missing key, an extra
        // key, a repeated key and two swapped lines all fail, and each locale gives one failure
        // for the whole list. A new key must therefore be inserted at the same place in all three
        // files, and the expected total above raised with it.
        EXPECT_EQ(addonKeys(locale), baseKeys) << locale << ": keys or their order differ from the base locale";
    }
    // This key is not among the group's lines, so the list comparison above cannot notice it
    // turning up in another locale. The check asks the parsed maps instead. That English does have
    // it is covered by its row in the fixed texts.
    for (const char* locale : {"vi", "zh"})
        EXPECT_FALSE(shippedTexts(QString::fromLatin1(locale))
                         .contains(QStringLiteral("addons.fashionTryon.pleaseSelectReference")))
            << locale;
}

// Parameters are filled in by name at run time, so a translation that drops or misspells one would
// show raw braces or lose a value. The test compares the names found in each text with the
// Vietnamese ones, then looks for braces that do not form a proper parameter.
TEST(AddonTexts, PlaceholdersAgreeAcrossLocales)
{
    // Counts texts, not parameters: addons.willUpload carries {count} and {size} but adds one. The
    // total is compared with a fixed number after the loop.
    int parametrised = 0;
    for (const QString& key : addonKeys("vi")) {
        // The Vietnamese list is the reference for the other two locales. Names are compared with
        // case, which matters in this group: addons.queueItemNoFileId uses {filename}, while
        // addons.imageOriginalFileMovedOrDeletedWithName uses {fileName}. Carrying one spelling
        // over to the other text fails.
        const QStringList base = placeholdersOf(textOf("vi", key));
        if (!base.isEmpty())
            ++parametrised;
        // Each parameter occurs once in a text.
        EXPECT_EQ(base.size(), QSet<QString>(base.begin(), base.end()).size()) << "vi " << str(key);
        // The lists have to be equal as a whole, so a parameter that exists only in the
        // translation fails just like one that was lost. A text without parameters gives an empty
        // base list, and its translations must then have none either.
        for (const char* locale : {"en", "zh"})
            EXPECT_EQ(placeholdersOf(textOf(locale, key)), base) << locale << " " << str(key);
    }
    // Catches what a comparison between locales cannot see. If {count} were removed from
    // addons.promptCount in all three files, the lists would still agree, but this total would
    // drop to 77. Adding or removing a text with parameters means adjusting the number.
    EXPECT_EQ(parametrised, 78);
    // Braces appear only around parameter names.
    for (const char* locale : kLocales)
        for (const QString& key : addonKeys("vi")) {
            // A working copy, because the next step cuts pieces out of it. The shipped text itself
            // is left as it was.
            QString rest = textOf(locale, key);
            // Deletes each well-formed parameter, a name of letters, digits and underscores that
            // does not begin with a digit. "({uploaded}/{total})" becomes "(/)" and passes. "{0}"
            // and "{ count }" do not match and keep their braces. The text is not scanned again
            // after the removal, so "{{count}}" leaves "{}" and fails as well.
            rest.remove(QRegularExpression(QStringLiteral("\\{[A-Za-z_][A-Za-z0-9_]*\\}")));
            // After the removal a brace of either kind is a stray one. Both are tested because a
            // half-open "{count" leaves just the opening brace and "count}" just the closing one.
            EXPECT_FALSE(rest.contains(QLatin1Char('{')) || rest.contains(QLatin1Char('}')))
                << locale << " " << str(key);
        }
}

// Records which keys must carry the same wording and which must stay apart. The equal pairs are
// separate keys, so nothing else keeps them in step when one is edited. The unequal pairs matter
// too: they mark places where one language needs two words although another manages with one.
TEST(AddonTexts, SharedWordingStaysShared)
{
    // Compares two keys within one locale and names both in the message. The check is non-fatal,
    // so the remaining pairs are still examined. The lambda tests equality alone; pairs that must
    // differ are written out with EXPECT_NE where they occur.
    const auto same = [](const char* locale, const char* a, const char* b) {
        EXPECT_EQ(str(textOf(locale, a)), str(textOf(locale, b))) << locale << " " << a << " / " << b;
    };
    for (const char* locale : kLocales) {
        // The queue and the image strip must use the same word for the same state, for example
        // "Đang chờ" in Vietnamese. addons.queueWaiting is the anchor for both strip keys, which
        // ties those two to each other as well without a third comparison.
        same(locale, "addons.queueWaiting", "addons.imageStripWaiting");
        same(locale, "addons.queueWaiting", "addons.imageStripWaitingToStart");
        // The fixed texts pin addons.imageStripProcessing in all three languages, so this pair
        // fixes the wording of addons.processing in Vietnamese and Chinese too, where it has no
        // row of its own.
        same(locale, "addons.processing", "addons.imageStripProcessing");
        // The tooltip repeats the description in full. An edit to either one has to be made to
        // both, in each language.
        same(locale, "addons.lightingNoRunrayTooltip", "addons.lightingNoRunrayDescription");
        // The action and the title of its confirmation share one wording. The corresponding pair
        // for saving is compared in Vietnamese alone further down, because English has "Save
        // prompt" for the one and "Save this prompt" for the other.
        same(locale, "addons.deletePrompt", "addons.deletePromptTitle");
        // The empty-selection hint quotes the add-face button word for word.
        const QString quoted = QLatin1Char('"') + textOf(locale, "addons.swapAddFace") + QLatin1Char('"');
        // The search string includes the quote marks, so the hint must use straight double quotes
        // in Chinese as well. In English the hint contains "Add face" with its quotes and passes.
        // Renaming the button to "Add a face" without touching the hint would fail, as would
        // replacing the straight quotes by curly ones.
        EXPECT_TRUE(textOf(locale, "addons.swapNoFaceChosen").contains(quoted)) << locale;
        // The body-slimming description is two lines.
        EXPECT_EQ(textOf(locale, "addons.bodyShape.description").count(QLatin1Char('\n')), 1) << locale;
        // The line break belongs to the required ending, so the list of skipped files starts on a
        // line of its own, and nothing may follow {list}. Since {list} can expand to many names,
        // words placed after it would end up below the whole list.
        for (const char* key : {"addons.skippedRawFiles", "addons.skippedSizeFiles"})
            EXPECT_TRUE(textOf(locale, key).endsWith(QLatin1String("\n{list}"))) << locale << " " << key;
    }
    // Four drop zones state the same limits in English.
    for (const char* key : {"addons.productBackground.supportedFormats", "addons.fashionTryon.supportedFormats",
                            "addons.headSwap.supportedFormats"})
        same("en", key, "addons.swapSupportedFormatsAndSizeLimit");
    // Shared in Vietnamese and English, apart in Chinese.
    for (const char* locale : {"vi", "en"})
        same(locale, "addons.swapDetecting", "addons.swapDetectingFaces");
    // The difference is asserted and not merely left untested, so giving both Chinese keys one
    // wording fails here and has to be a deliberate change to this test.
    EXPECT_NE(textOf("zh", "addons.swapDetecting"), textOf("zh", "addons.swapDetectingFaces"));
    // The add-ons have one name in each language, in the popup as elsewhere;
    // a person and a face are two words.
    for (const char* locale : {"vi", "en", "zh"}) {
        // Renaming the add-ons in one language means changing both keys. The fixed texts show the
        // pair as "AI Tools" in English and "AI 工具" in Chinese.
        same(locale, "addons.outputHistoryAddon", "addons.title");
        // Both labels have the form of a word followed by #{index}, so the word is all that tells
        // them apart. With index 1 English gives "Person #1" and "Face #1"; if the words were
        // equal, the two numberings would look like one.
        EXPECT_NE(textOf(locale, "addons.swapPersonIndex"), textOf(locale, "addons.swapFaceIndex")) << locale;
    }
    // The fixed texts hold both Vietnamese keys to "Lưu mô tả". Moving this line into the loop
    // over all locales would fail, since the English wordings differ.
    same("vi", "addons.savePrompt", "addons.savePromptTitle");
    // Vietnamese says "mô tả" for a prompt and for a description alike, so the two labels coincide
    // there as "Mô tả (không bắt buộc)".
    same("vi", "addons.productRetouch.promptOptional", "addons.beautifyHouse.promptOptional");
    // English keeps the two notions apart: "Prompt (optional)" for the product and "Description
    // (optional)" for the house. Copying the Vietnamese equality into English would lose that
    // distinction.
    EXPECT_NE(textOf("en", "addons.productRetouch.promptOptional"),
              textOf("en", "addons.beautifyHouse.promptOptional"));
}

// Holds the rules for ellipses, quote marks, colons, the name of the Apply button and Chinese
// punctuation. Most of them compare a translation with the English text of the same key or look
// for an exact character, so a text that reads well can still fail because of a look-alike sign.
TEST(AddonTexts, PunctuationRules)
{
    for (const char* locale : kLocales) {
        // The two busy texts of the mask canvas trail off with the ellipsis character;
        // every other text that trails off keeps three full stops, as in English.
        for (const QString& key : addonKeys("vi")) {
            // English decides which of the two endings a text must have. The loop also runs for
            // English itself: the comparisons of endings then hold trivially, while the checks on
            // the number and the place of the ellipsis character still apply to it.
            const QString english = textOf("en", key);
            const QString text = textOf(locale, key);
            // The single character U+2026 and three full stops look much alike on screen but are
            // different strings. "Segmenting…" takes this branch, "Detecting faces..." the other.
            if (english.endsWith(QChar(0x2026))) {
                EXPECT_TRUE(text.endsWith(QChar(0x2026))) << locale << " " << str(key);
                // Together with the check on the ending, a count of one means the character stands
                // at the end and nowhere else in the text.
                EXPECT_EQ(text.count(QChar(0x2026)), 1) << locale << " " << str(key);
            } else {
                // The whole text is searched, not just its end. An ellipsis character in the
                // middle of a sentence fails too, as does one that an editor put in automatically
                // for three typed stops.
                EXPECT_FALSE(text.contains(QChar(0x2026))) << locale << " " << str(key);
            }
            // Compares two yes-or-no answers, so it works in both directions: a translation may
            // neither drop the closing stops nor add them. Stops inside a sentence do not count.
            // The English addons.keepBlemishesDescription has "scars..." in the middle and ends
            // with a single stop, so its translations must not end in three.
            EXPECT_EQ(text.endsWith(QLatin1String("...")), english.endsWith(QLatin1String("...")))
                << locale << " " << str(key);
        }
        // Applies to all three locales, English included. The marks are given as UTF-8 bytes and
        // decoded with fromUtf8; a Latin-1 conversion would turn each byte into a character of its
        // own. The brace directly after an escape also ends it, which matters because a hex escape
        // in C++ takes in all hex digits that follow.
        for (const char* key : {"addons.queueItemNoFileId", "addons.queueServerUnreachable"})
            EXPECT_TRUE(textOf(locale, key).contains(QString::fromUtf8("\xC2\xAB{filename}\xC2\xBB")))
                << locale << " " << key;
    }
    // The selected-people label is followed on screen by the count.
    EXPECT_TRUE(textOf("vi", "addons.swapSelectedLabel").endsWith(QLatin1String(": ")));
    // The trailing space is part of the required text. If it were trimmed from the file, a count
    // of 3 would appear as "Selected:3".
    EXPECT_TRUE(textOf("en", "addons.swapSelectedLabel").endsWith(QLatin1String(": ")));
    // Chinese ends the label with the full-width colon, which brings its own spacing, so no space
    // may follow it. A trailing space added to match the other two languages would fail.
    EXPECT_TRUE(textOf("zh", "addons.swapSelectedLabel").endsWith(QString::fromUtf8("\xEF\xBC\x9A")));
    // Only Vietnamese puts the missing file's name in guillemets.
    EXPECT_TRUE(textOf("vi", "addons.imageOriginalFileMovedOrDeletedWithName")
                    .contains(QString::fromUtf8("\xC2\xAB{fileName}\xC2\xBB")));
    // English and Chinese put the name in straight single quotes. As the quotes are part of the
    // search string, typographic ones do not match, and {fileName} must keep its capital N.
    for (const char* locale : {"en", "zh"})
        EXPECT_TRUE(
            textOf(locale, "addons.imageOriginalFileMovedOrDeletedWithName").contains(QLatin1String("'{fileName}'")))
            << locale;
    // The object-removal hints name the Apply button in the locale's own word;
    // the mask status texts keep the English word in Vietnamese.
    for (const char* key : {"addons.removeObjectHint", "addons.removeObjectHintAfterResult"}) {
        // The expected word is read from another group at run time instead of being repeated here.
        // If the button's text in general.apply changes, both hints fail until they use the new
        // word, which keeps a user from being told to press a button that is not there.
        EXPECT_TRUE(textOf("vi", key).contains(textOf("vi", "general.apply"))) << key;
        // Chinese must also enclose the word in corner brackets, as in 「应用」. The three parts are
        // joined before the search, so the brackets have to touch the word with no space between.
        EXPECT_TRUE(textOf("zh", key).contains(QString::fromUtf8("\xE3\x80\x8C") + textOf("zh", "general.apply") +
                                               QString::fromUtf8("\xE3\x80\x8D")))
            << key;
    }
    // These three texts follow a different rule from the hints above, so a Vietnamese edit that
    // puts the locale's own word in place of "Apply" fails here although the hints call for
    // exactly that word.
    for (const char* key :
         {"addons.removeObjectStatusReady", "addons.removeObjectApplyNotReady", "addons.removeObjectMaskDirty"})
    {
        // The search is case-sensitive and accepts the word anywhere in the text: "Sẵn sàng Apply"
        // passes, "Sẵn sàng apply" does not.
        EXPECT_TRUE(textOf("vi", key).contains(QLatin1String("Apply"))) << key;
        // The button's word is enough here and corner brackets are not required: "可以应用" passes on
        // the strength of its last two characters.
        EXPECT_TRUE(textOf("zh", key).contains(textOf("zh", "general.apply"))) << key;
        // Having the Chinese word does not exclude the English one, so a mixed text that names the
        // button in both languages needs this second check to fail.
        EXPECT_FALSE(textOf("zh", key).contains(QLatin1String("Apply"))) << key;
    }
    // Chinese sentences take full-width punctuation.
    for (const QString& key : addonKeys("vi")) {
        // The Chinese text is fetched once for two searches. Both look at the character just
        // before the sign, so half-width punctuation after Latin words or digits, as in a list of
        // file formats, is left alone.
        const QString text = textOf("zh", key);
        // Finds a half-width comma, semicolon, exclamation or question mark directly after a
        // Chinese character. The colon is left out of the set: the fixed text of
        // addons.swapCropFaceFailed has a half-width one right after a Chinese character, so
        // adding it would reject that text.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}][,;!?]"))))
            << "zh " << str(key) << ": " << str(text);
        // A single half-width stop counts when a space or the end of the text follows it. Three
        // stops pass: in "塑形..." the first is followed by another stop, and the last is preceded
        // by a stop and not by a Chinese character. This keeps the rule in line with the
        // three-stop endings required above.
        EXPECT_FALSE(text.contains(QRegularExpression(QStringLiteral("[\\x{4e00}-\\x{9fff}]\\.(\\s|$)"))))
            << "zh " << str(key) << ": " << str(text);
    }
}

// Looks for texts left in English. Vietnamese shares the Latin alphabet, so all that can be tested
// there is that the text differs from the English one. For Chinese the test also asks for at least
// one Chinese character, which a text merely reworded in English would not have.
TEST(AddonTexts, LocalesAreTranslated)
{
    // Texts that read like English in a locale on purpose.
    const QStringList asEnglish = {
        QStringLiteral("vi:addons.removeObjectToolClick"),
        QStringLiteral("vi:addons.removeObjectSelectionLasso"),
        QStringLiteral("vi:addons.removeObjectToolForeground"),
    };
    // Three letters in a row are taken as a sign of real wording. English texts such as "or" and
    // "No" have no such run, so they are exempt from both the difference check and the
    // Chinese-character check. Letters in parameter names count too, since the placeholders are
    // not removed first.
    const QRegularExpression latinWord(QStringLiteral("[A-Za-z]{3,}"));
    // The keys come from the English group lines, which do not include the try-on key that exists
    // in English alone. Reading that key from the two translations would find nothing to compare.
    for (const QString& key : addonKeys("en")) {
        const QString english = textOf("en", key);
        for (const char* locale : {"vi", "zh"}) {
            const QString text = textOf(locale, key);
            // The list entries combine locale and key, as in "vi:addons.removeObjectToolClick", so
            // an exception for Vietnamese does not excuse the Chinese text of the same key: there
            // the tool must be translated, and the fixed text is "点击".
            if (asEnglish.contains(QString::fromLatin1(locale) + QLatin1Char(':') + key)) {
                // An exception works in both directions: a listed text must equal the English one.
                // Once such a text is translated, this check fails until its entry is taken off
                // the list, so the list cannot go stale.
                EXPECT_EQ(str(text), str(english)) << locale << " " << str(key);
                // Moves on to the next locale, because the check below demands the opposite of the
                // one just made.
                continue;
            }
            if (english.contains(latinWord)) {
                // The comparison covers the whole text, so English words inside a translation are
                // allowed. "Sẵn sàng Apply" differs from "Ready to apply" and passes, while a
                // Vietnamese text copied unchanged from English fails unless it is listed above.
                EXPECT_NE(str(text), str(english)) << locale << " " << str(key);
            }
        }
        // Chinese texts are written in Chinese (Latin words only inside them).
        EXPECT_TRUE(asEnglish.contains(QStringLiteral("zh:") + key) ||
                    textOf("zh", key).contains(QRegularExpression(QStringLiteral("[\\x{3400}-\\x{9fff}]"))) ||
                    !english.contains(latinWord))
            << "zh " << str(key);
    }
}
