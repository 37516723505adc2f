// Every call of the SDK's system, overlay and tracked-camera interfaces as a
// stub that does nothing and returns a zero value, so that the test runtime's
// classes (vrclient.cpp) derive from the SDK's own abstract classes and
// have their exact vtable layout while overriding only what the backend calls.
// Written from the declarations in the SDK header openvr.h (1.4.18).
#pragma once

#include <openvr.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace vrclient_test {

using namespace vr;  // the declarations as the header spells them


// Supplies base classes whose members have an empty body or return {}, the zero of their return
// type: false, 0, a null pointer, an enum's 0 or a zeroed struct. No member reads an argument or
// writes through an output pointer, and the classes add no data, so calls share no state and need
// no order. The slot a call goes through is set by the SDK's declarations, not by the order of
// lines here, and override turns a signature that differs from them into a compile error. In the
// overlay and camera classes an error code of 0 means success, so a call left as a stub looks as
// if it had worked.
class StubSystem : public vr::IVRSystem {
  public:
    // Both sizes stay as the caller left them, and a void call cannot report that; a body that
    // offers a render size has to write both.
    void GetRecommendedRenderTargetSize(uint32_t *pnWidth, uint32_t *pnHeight) override {}
    // Sixteen zeros, not the identity: a point multiplied by this matrix ends up with w = 0 and
    // cannot be projected.
    HmdMatrix44_t GetProjectionMatrix(EVREye eEye, float fNearZ, float fFarZ) override { return {}; }
    void GetProjectionRaw(EVREye eEye, float *pfLeft, float *pfRight, float *pfTop, float *pfBottom) override {}
    bool ComputeDistortion(EVREye eEye, float fU, float fV, DistortionCoordinates_t *pDistortionCoordinates) override { return {}; }
    // Again all zeros, so the point (1, 2, 3) would land on (0, 0, 0). A derived class that needs
    // a neutral eye offset must return ones on the diagonal.
    HmdMatrix34_t GetEyeToHeadTransform(EVREye eEye) override { return {}; }
    // False is the SDK's answer when no vsync time is available, which fits the two outputs being
    // left unwritten.
    bool GetTimeSinceLastVsync(float *pfSecondsSinceLastVsync, uint64_t *pulFrameCounter) override { return {}; }
    int32_t GetD3D9AdapterIndex() override { return {}; }
    void GetDXGIOutputInfo(int32_t *pnAdapterIndex) override {}
    // Default arguments are taken from the static type of the call, so they are repeated here; a
    // call through the SDK's base class uses the base's own.
    void GetOutputDevice(uint64_t *pnDevice, ETextureType textureType, VkInstance_T *pInstance = nullptr) override {}
    bool IsDisplayOnDesktop() override { return {}; }
    bool SetDisplayVisibility(bool bIsVisibleOnDesktop) override { return {}; }
    // Leaves the array as it was, without marking poses invalid. A body that fills it must stay
    // within unTrackedDevicePoseArrayCount and put each device at its own index, as the pose test
    // reads device 2 from slot 2. VR_ARRAY_COUNT is an annotation naming the count parameter; it
    // does not change the signature.
    void GetDeviceToAbsoluteTrackingPose(ETrackingUniverseOrigin eOrigin, float fPredictedSecondsToPhotonsFromNow, VR_ARRAY_COUNT(unTrackedDevicePoseArrayCount) TrackedDevicePose_t *pTrackedDevicePoseArray, uint32_t unTrackedDevicePoseArrayCount) override {}
    void ResetSeatedZeroPose() override {}
    HmdMatrix34_t GetSeatedZeroPoseToStandingAbsoluteTrackingPose() override { return {}; }
    HmdMatrix34_t GetRawZeroPoseToStandingAbsoluteTrackingPose() override { return {}; }
    // The result is the number of matching devices, so 0 tells the caller to read nothing from the
    // array.
    uint32_t GetSortedTrackedDeviceIndicesOfClass(ETrackedDeviceClass eTrackedDeviceClass, VR_ARRAY_COUNT(unTrackedDeviceIndexArrayCount) vr::TrackedDeviceIndex_t *punTrackedDeviceIndexArray, uint32_t unTrackedDeviceIndexArrayCount, vr::TrackedDeviceIndex_t unRelativeToTrackedDeviceIndex = k_unTrackedDeviceIndex_Hmd) override { return {}; }
    // The enum's 0 is k_EDeviceActivityLevel_Idle; unknown is -1 in the SDK. The stub therefore
    // reports an idle device, not a missing one.
    EDeviceActivityLevel GetTrackedDeviceActivityLevel(vr::TrackedDeviceIndex_t unDeviceId) override { return {}; }
    void ApplyTransform(TrackedDevicePose_t *pOutputPose, const TrackedDevicePose_t *pTrackedDevicePose, const HmdMatrix34_t *pTransform) override {}
    // Index 0 is the headset in OpenVR, so this does not say that no controller has the role; that
    // answer is k_unTrackedDeviceIndexInvalid.
    vr::TrackedDeviceIndex_t GetTrackedDeviceIndexForControllerRole(vr::ETrackedControllerRole unDeviceType) override { return {}; }
    vr::ETrackedControllerRole GetControllerRoleForTrackedDeviceIndex(vr::TrackedDeviceIndex_t unDeviceIndex) override { return {}; }
    // Here 0 does mean nothing: TrackedDeviceClass_Invalid, the class of an index without a
    // device.
    ETrackedDeviceClass GetTrackedDeviceClass(vr::TrackedDeviceIndex_t unDeviceIndex) override { return {}; }
    // False for any index, the headset's 0 included. The device test expects true for 0 and 3,
    // which takes an overriding body.
    bool IsTrackedDeviceConnected(vr::TrackedDeviceIndex_t unDeviceIndex) override { return {}; }
    // The error pointer defaults to null, so an overriding body has to test it before writing. The
    // stub leaves it unwritten, and its false cannot be told from a property that is really false.
    // The same holds for the zeros of the getters that follow.
    bool GetBoolTrackedDeviceProperty(vr::TrackedDeviceIndex_t unDeviceIndex, ETrackedDeviceProperty prop, ETrackedPropertyError *pError = 0L) override { return {}; }
    float GetFloatTrackedDeviceProperty(vr::TrackedDeviceIndex_t unDeviceIndex, ETrackedDeviceProperty prop, ETrackedPropertyError *pError = 0L) override { return {}; }
    int32_t GetInt32TrackedDeviceProperty(vr::TrackedDeviceIndex_t unDeviceIndex, ETrackedDeviceProperty prop, ETrackedPropertyError *pError = 0L) override { return {}; }
    uint64_t GetUint64TrackedDeviceProperty(vr::TrackedDeviceIndex_t unDeviceIndex, ETrackedDeviceProperty prop, ETrackedPropertyError *pError = 0L) override { return {}; }
    HmdMatrix34_t GetMatrix34TrackedDeviceProperty(vr::TrackedDeviceIndex_t unDeviceIndex, ETrackedDeviceProperty prop, ETrackedPropertyError *pError = 0L) override { return {}; }
    uint32_t GetArrayTrackedDeviceProperty(vr::TrackedDeviceIndex_t unDeviceIndex, ETrackedDeviceProperty prop, PropertyTypeTag_t propType, void *pBuffer, uint32_t unBufferSize, ETrackedPropertyError *pError = 0L) override { return {}; }
    // The SDK counts the terminator in the result, so "TRK-3" gives 6, and 0 stands for no string
    // at all. The buffer is not terminated here and must not be read as text after such a result.
    uint32_t GetStringTrackedDeviceProperty(vr::TrackedDeviceIndex_t unDeviceIndex, ETrackedDeviceProperty prop, VR_OUT_STRING() char *pchValue, uint32_t unBufferSize, ETrackedPropertyError *pError = 0L) override { return {}; }
    // A null pointer, not an empty string, so the result cannot go straight into a std::string.
    const char * GetPropErrorNameFromEnum(ETrackedPropertyError error) override { return {}; }
    // False means the queue is empty, so a loop that polls until false ends at once.
    bool PollNextEvent(VREvent_t *pEvent, uint32_t uncbVREvent) override { return {}; }
    bool PollNextEventWithPose(ETrackingUniverseOrigin eOrigin, VREvent_t *pEvent, uint32_t uncbVREvent, vr::TrackedDevicePose_t *pTrackedDevicePose) override { return {}; }
    const char * GetEventTypeNameFromEnum(EVREventType eType) override { return {}; }
    // A null vertex pointer together with a triangle count of 0, so a caller that goes by the
    // count draws nothing.
    HiddenAreaMesh_t GetHiddenAreaMesh(EVREye eEye, EHiddenAreaMeshType type = k_eHiddenAreaMesh_Standard) override { return {}; }
    bool GetControllerState(vr::TrackedDeviceIndex_t unControllerDeviceIndex, vr::VRControllerState_t *pControllerState, uint32_t unControllerStateSize) override { return {}; }
    bool GetControllerStateWithPose(ETrackingUniverseOrigin eOrigin, vr::TrackedDeviceIndex_t unControllerDeviceIndex, vr::VRControllerState_t *pControllerState, uint32_t unControllerStateSize, TrackedDevicePose_t *pTrackedDevicePose) override { return {}; }
    void TriggerHapticPulse(vr::TrackedDeviceIndex_t unControllerDeviceIndex, uint32_t unAxisId, unsigned short usDurationMicroSec) override {}
    const char * GetButtonIdNameFromEnum(EVRButtonId eButtonId) override { return {}; }
    const char * GetControllerAxisTypeNameFromEnum(EVRControllerAxisType eAxisType) override { return {}; }
    bool IsInputAvailable() override { return {}; }
    bool IsSteamVRDrawingControllers() override { return {}; }
    bool ShouldApplicationPause() override { return {}; }
    bool ShouldApplicationReduceRenderingWork() override { return {}; }
    // A response length of 0 with the buffer untouched; as with string properties, there is no
    // terminator to rely on.
    uint32_t DriverDebugRequest(vr::TrackedDeviceIndex_t unDeviceIndex, const char *pchRequest, VR_OUT_STRING() char *pchResponseBuffer, uint32_t unResponseBufferSize) override { return {}; }
    // Zero is VRFirmwareError_None, so an update appears to have succeeded although nothing was
    // done.
    vr::EVRFirmwareError PerformFirmwareUpdate(vr::TrackedDeviceIndex_t unDeviceIndex) override { return {}; }
    void AcknowledgeQuit_Exiting() override {}
    void AcknowledgeQuit_UserPrompt() override {}
};

// Most calls here return EVROverlayError, whose 0 is VROverlayError_None. No overlay is
// remembered, so setters accept any handle and getters report success without writing their
// outputs. Bodies that belong together, such as creating, showing and submitting, need state of
// their own in the derived class.
class StubOverlay : public vr::IVROverlay {
  public:
    // Success with the handle unwritten: a caller that set it to 0 still holds
    // k_ulOverlayHandleInvalid, despite the good return code.
    EVROverlayError FindOverlay(const char *pchOverlayKey, VROverlayHandle_t * pOverlayHandle) override { return {}; }
    // No keys are kept, so the same key could be created twice. The key-in-use answer the overlay
    // test expects takes a body that remembers them.
    EVROverlayError CreateOverlay(const char *pchOverlayKey, const char *pchOverlayName, VROverlayHandle_t * pOverlayHandle) override { return {}; }
    EVROverlayError DestroyOverlay(VROverlayHandle_t ulOverlayHandle) override { return {}; }
    EVROverlayError SetHighQualityOverlay(VROverlayHandle_t ulOverlayHandle) override { return {}; }
    // Zero is k_ulOverlayHandleInvalid, which reads as no high quality overlay being set.
    vr::VROverlayHandle_t GetHighQualityOverlay() override { return {}; }
    uint32_t GetOverlayKey(VROverlayHandle_t ulOverlayHandle, VR_OUT_STRING() char *pchValue, uint32_t unBufferSize, EVROverlayError *pError = 0L) override { return {}; }
    uint32_t GetOverlayName(VROverlayHandle_t ulOverlayHandle, VR_OUT_STRING() char *pchValue, uint32_t unBufferSize, EVROverlayError *pError = 0L) override { return {}; }
    EVROverlayError SetOverlayName(VROverlayHandle_t ulOverlayHandle, const char *pchName) override { return {}; }
    EVROverlayError GetOverlayImageData(VROverlayHandle_t ulOverlayHandle, void *pvBuffer, uint32_t unBufferSize, uint32_t *punWidth, uint32_t *punHeight) override { return {}; }
    const char * GetOverlayErrorNameFromEnum(EVROverlayError error) override { return {}; }
    EVROverlayError SetOverlayRenderingPid(VROverlayHandle_t ulOverlayHandle, uint32_t unPID) override { return {}; }
    uint32_t GetOverlayRenderingPid(VROverlayHandle_t ulOverlayHandle) override { return {}; }
    EVROverlayError SetOverlayFlag(VROverlayHandle_t ulOverlayHandle, VROverlayFlags eOverlayFlag, bool bEnabled) override { return {}; }
    EVROverlayError GetOverlayFlag(VROverlayHandle_t ulOverlayHandle, VROverlayFlags eOverlayFlag, bool *pbEnabled) override { return {}; }
    EVROverlayError SetOverlayColor(VROverlayHandle_t ulOverlayHandle, float fRed, float fGreen, float fBlue) override { return {}; }
    EVROverlayError GetOverlayColor(VROverlayHandle_t ulOverlayHandle, float *pfRed, float *pfGreen, float *pfBlue) override { return {}; }
    EVROverlayError SetOverlayAlpha(VROverlayHandle_t ulOverlayHandle, float fAlpha) override { return {}; }
    EVROverlayError GetOverlayAlpha(VROverlayHandle_t ulOverlayHandle, float *pfAlpha) override { return {}; }
    EVROverlayError SetOverlayTexelAspect(VROverlayHandle_t ulOverlayHandle, float fTexelAspect) override { return {}; }
    EVROverlayError GetOverlayTexelAspect(VROverlayHandle_t ulOverlayHandle, float *pfTexelAspect) override { return {}; }
    EVROverlayError SetOverlaySortOrder(VROverlayHandle_t ulOverlayHandle, uint32_t unSortOrder) override { return {}; }
    EVROverlayError GetOverlaySortOrder(VROverlayHandle_t ulOverlayHandle, uint32_t *punSortOrder) override { return {}; }
    EVROverlayError SetOverlayWidthInMeters(VROverlayHandle_t ulOverlayHandle, float fWidthInMeters) override { return {}; }
    // Does not return what SetOverlayWidthInMeters was given: after setting 0.45 the output still
    // holds the caller's earlier value.
    EVROverlayError GetOverlayWidthInMeters(VROverlayHandle_t ulOverlayHandle, float *pfWidthInMeters) override { return {}; }
    EVROverlayError SetOverlayAutoCurveDistanceRangeInMeters(VROverlayHandle_t ulOverlayHandle, float fMinDistanceInMeters, float fMaxDistanceInMeters) override { return {}; }
    EVROverlayError GetOverlayAutoCurveDistanceRangeInMeters(VROverlayHandle_t ulOverlayHandle, float *pfMinDistanceInMeters, float *pfMaxDistanceInMeters) override { return {}; }
    EVROverlayError SetOverlayTextureColorSpace(VROverlayHandle_t ulOverlayHandle, EColorSpace eTextureColorSpace) override { return {}; }
    EVROverlayError GetOverlayTextureColorSpace(VROverlayHandle_t ulOverlayHandle, EColorSpace *peTextureColorSpace) override { return {}; }
    EVROverlayError SetOverlayTextureBounds(VROverlayHandle_t ulOverlayHandle, const VRTextureBounds_t *pOverlayTextureBounds) override { return {}; }
    EVROverlayError GetOverlayTextureBounds(VROverlayHandle_t ulOverlayHandle, VRTextureBounds_t *pOverlayTextureBounds) override { return {}; }
    // Unlike in GetOverlayKey, the error pointer has no default here, so callers must pass one,
    // even if null.
    uint32_t GetOverlayRenderModel(vr::VROverlayHandle_t ulOverlayHandle, VR_OUT_STRING() char *pchValue, uint32_t unBufferSize, HmdColor_t *pColor, vr::EVROverlayError *pError) override { return {}; }
    vr::EVROverlayError SetOverlayRenderModel(vr::VROverlayHandle_t ulOverlayHandle, const char *pchRenderModel, const HmdColor_t *pColor) override { return {}; }
    EVROverlayError GetOverlayTransformType(VROverlayHandle_t ulOverlayHandle, VROverlayTransformType *peTransformType) override { return {}; }
    EVROverlayError SetOverlayTransformAbsolute(VROverlayHandle_t ulOverlayHandle, ETrackingUniverseOrigin eTrackingOrigin, const HmdMatrix34_t *pmatTrackingOriginToOverlayTransform) override { return {}; }
    EVROverlayError GetOverlayTransformAbsolute(VROverlayHandle_t ulOverlayHandle, ETrackingUniverseOrigin *peTrackingOrigin, HmdMatrix34_t *pmatTrackingOriginToOverlayTransform) override { return {}; }
    // The matrix belongs to the caller and need not outlive the call, so a body that records it
    // has to copy the matrix, not the pointer.
    EVROverlayError SetOverlayTransformTrackedDeviceRelative(VROverlayHandle_t ulOverlayHandle, TrackedDeviceIndex_t unTrackedDevice, const HmdMatrix34_t *pmatTrackedDeviceToOverlayTransform) override { return {}; }
    EVROverlayError GetOverlayTransformTrackedDeviceRelative(VROverlayHandle_t ulOverlayHandle, TrackedDeviceIndex_t *punTrackedDevice, HmdMatrix34_t *pmatTrackedDeviceToOverlayTransform) override { return {}; }
    EVROverlayError SetOverlayTransformTrackedDeviceComponent(VROverlayHandle_t ulOverlayHandle, TrackedDeviceIndex_t unDeviceIndex, const char *pchComponentName) override { return {}; }
    EVROverlayError GetOverlayTransformTrackedDeviceComponent(VROverlayHandle_t ulOverlayHandle, TrackedDeviceIndex_t *punDeviceIndex, VR_OUT_STRING() char *pchComponentName, uint32_t unComponentNameSize) override { return {}; }
    vr::EVROverlayError GetOverlayTransformOverlayRelative(VROverlayHandle_t ulOverlayHandle, VROverlayHandle_t *ulOverlayHandleParent, HmdMatrix34_t *pmatParentOverlayToOverlayTransform) override { return {}; }
    vr::EVROverlayError SetOverlayTransformOverlayRelative(VROverlayHandle_t ulOverlayHandle, VROverlayHandle_t ulOverlayHandleParent, const HmdMatrix34_t *pmatParentOverlayToOverlayTransform) override { return {}; }
    // Not linked to IsOverlayVisible, which answers false even after a successful show. The
    // overlay test expects false before and true after, so an overriding pair must share a flag.
    EVROverlayError ShowOverlay(VROverlayHandle_t ulOverlayHandle) override { return {}; }
    EVROverlayError HideOverlay(VROverlayHandle_t ulOverlayHandle) override { return {}; }
    bool IsOverlayVisible(VROverlayHandle_t ulOverlayHandle) override { return {}; }
    EVROverlayError GetTransformForOverlayCoordinates(VROverlayHandle_t ulOverlayHandle, ETrackingUniverseOrigin eTrackingOrigin, HmdVector2_t coordinatesInOverlay, HmdMatrix34_t *pmatTransform) override { return {}; }
    // False again means no event is waiting, so draining an overlay's queue stops at the first
    // call.
    bool PollNextOverlayEvent(VROverlayHandle_t ulOverlayHandle, VREvent_t *pEvent, uint32_t uncbVREvent) override { return {}; }
    EVROverlayError GetOverlayInputMethod(VROverlayHandle_t ulOverlayHandle, VROverlayInputMethod *peInputMethod) override { return {}; }
    EVROverlayError SetOverlayInputMethod(VROverlayHandle_t ulOverlayHandle, VROverlayInputMethod eInputMethod) override { return {}; }
    EVROverlayError GetOverlayMouseScale(VROverlayHandle_t ulOverlayHandle, HmdVector2_t *pvecMouseScale) override { return {}; }
    EVROverlayError SetOverlayMouseScale(VROverlayHandle_t ulOverlayHandle, const HmdVector2_t *pvecMouseScale) override { return {}; }
    bool ComputeOverlayIntersection(VROverlayHandle_t ulOverlayHandle, const VROverlayIntersectionParams_t *pParams, VROverlayIntersectionResults_t *pResults) override { return {}; }
    bool IsHoverTargetOverlay(VROverlayHandle_t ulOverlayHandle) override { return {}; }
    vr::VROverlayHandle_t GetGamepadFocusOverlay() override { return {}; }
    EVROverlayError SetGamepadFocusOverlay(VROverlayHandle_t ulNewFocusOverlay) override { return {}; }
    EVROverlayError SetOverlayNeighbor(EOverlayDirection eDirection, VROverlayHandle_t ulFrom, VROverlayHandle_t ulTo) override { return {}; }
    EVROverlayError MoveGamepadFocusToNeighbor(EOverlayDirection eDirection, VROverlayHandle_t ulFrom) override { return {}; }
    EVROverlayError SetOverlayDualAnalogTransform(VROverlayHandle_t ulOverlay, EDualAnalogWhich eWhich, const HmdVector2_t *pvCenter, float fRadius) override { return {}; }
    EVROverlayError GetOverlayDualAnalogTransform(VROverlayHandle_t ulOverlay, EDualAnalogWhich eWhich, HmdVector2_t *pvCenter, float *pfRadius) override { return {}; }
    // Null textures and unknown handles succeed here like valid ones. The overlay test wants an
    // error for GL texture 0 and another for a handle that was never created, so a body must check
    // both.
    EVROverlayError SetOverlayTexture(VROverlayHandle_t ulOverlayHandle, const Texture_t *pTexture) override { return {}; }
    EVROverlayError ClearOverlayTexture(VROverlayHandle_t ulOverlayHandle) override { return {}; }
    // The depth is in bytes per pixel: 3 by 1 pixels at depth 4 make 12 bytes. The buffer is input
    // although its pointer is not const, so a caller holding const pixels has to cast.
    EVROverlayError SetOverlayRaw(VROverlayHandle_t ulOverlayHandle, void *pvBuffer, uint32_t unWidth, uint32_t unHeight, uint32_t unDepth) override { return {}; }
    EVROverlayError SetOverlayFromFile(VROverlayHandle_t ulOverlayHandle, const char *pchFilePath) override { return {}; }
    EVROverlayError GetOverlayTexture(VROverlayHandle_t ulOverlayHandle, void **pNativeTextureHandle, void *pNativeTextureRef, uint32_t *pWidth, uint32_t *pHeight, uint32_t *pNativeFormat, ETextureType *pAPIType, EColorSpace *pColorSpace, VRTextureBounds_t *pTextureBounds) override { return {}; }
    EVROverlayError ReleaseNativeOverlayHandle(VROverlayHandle_t ulOverlayHandle, void *pNativeTextureHandle) override { return {}; }
    EVROverlayError GetOverlayTextureSize(VROverlayHandle_t ulOverlayHandle, uint32_t *pWidth, uint32_t *pHeight) override { return {}; }
    // Two handles are outputs, the main overlay and its thumbnail, and neither is written despite
    // the success code.
    EVROverlayError CreateDashboardOverlay(const char *pchOverlayKey, const char *pchOverlayFriendlyName, VROverlayHandle_t * pMainHandle, VROverlayHandle_t *pThumbnailHandle) override { return {}; }
    bool IsDashboardVisible() override { return {}; }
    bool IsActiveDashboardOverlay(VROverlayHandle_t ulOverlayHandle) override { return {}; }
    EVROverlayError SetDashboardOverlaySceneProcess(VROverlayHandle_t ulOverlayHandle, uint32_t unProcessId) override { return {}; }
    EVROverlayError GetDashboardOverlaySceneProcess(VROverlayHandle_t ulOverlayHandle, uint32_t *punProcessId) override { return {}; }
    void ShowDashboard(const char *pchOverlayToShow) override {}
    // The headset's index once more, not an invalid one.
    vr::TrackedDeviceIndex_t GetPrimaryDashboardDevice() override { return {}; }
    // Reports success, but no keyboard event can follow while PollNextOverlayEvent is a stub, so a
    // caller waiting for the text would wait without end.
    EVROverlayError ShowKeyboard(EGamepadTextInputMode eInputMode, EGamepadTextInputLineMode eLineInputMode, const char *pchDescription, uint32_t unCharMax, const char *pchExistingText, bool bUseMinimalMode, uint64_t uUserValue) override { return {}; }
    EVROverlayError ShowKeyboardForOverlay(VROverlayHandle_t ulOverlayHandle, EGamepadTextInputMode eInputMode, EGamepadTextInputLineMode eLineInputMode, const char *pchDescription, uint32_t unCharMax, const char *pchExistingText, bool bUseMinimalMode, uint64_t uUserValue) override { return {}; }
    uint32_t GetKeyboardText(VR_OUT_STRING() char *pchText, uint32_t cchText) override { return {}; }
    void HideKeyboard() override {}
    void SetKeyboardTransformAbsolute(ETrackingUniverseOrigin eTrackingOrigin, const HmdMatrix34_t *pmatTrackingOriginToKeyboardTransform) override {}
    void SetKeyboardPositionForOverlay(VROverlayHandle_t ulOverlayHandle, HmdRect2_t avoidRect) override {}
    // The default size is fixed when the caller is compiled, which lets a runtime recognise the
    // struct layout the caller was built with.
    EVROverlayError SetOverlayIntersectionMask(VROverlayHandle_t ulOverlayHandle, VROverlayIntersectionMaskPrimitive_t *pMaskPrimitives, uint32_t unNumMaskPrimitives, uint32_t unPrimitiveSize = sizeof(VROverlayIntersectionMaskPrimitive_t)) override { return {}; }
    EVROverlayError GetOverlayFlags(VROverlayHandle_t ulOverlayHandle, uint32_t *pFlags) override { return {}; }
    // Zero is VRMessageOverlayResponse_ButtonPress_0, so the call returns at once as if the first
    // button had been pressed.
    VRMessageOverlayResponse ShowMessageOverlay(const char* pchText, const char* pchCaption, const char* pchButton0Text, const char* pchButton1Text = nullptr, const char* pchButton2Text = nullptr, const char* pchButton3Text = nullptr) override { return {}; }
    void CloseMessageOverlay() override {}
};

// As with overlays, error code 0 is success, here VRTrackedCameraError_None, and outputs are left
// alone. The calls form a sequence around a stream handle: acquire it, read frames with it,
// release it. No step is checked against another here.
class StubTrackedCamera : public vr::IVRTrackedCamera {
  public:
    const char * GetCameraErrorNameFromEnum(vr::EVRTrackedCameraError eCameraError) override { return {}; }
    // The error code and the answer are separate: success says nothing about a camera, and a
    // caller that started with false concludes there is none.
    vr::EVRTrackedCameraError HasCamera(vr::TrackedDeviceIndex_t nDeviceIndex, bool *pHasCamera) override { return {}; }
    // The three outputs describe one frame and have to agree: the camera test expects 16 by 8
    // pixels at 4 bytes to give 512.
    vr::EVRTrackedCameraError GetCameraFrameSize(vr::TrackedDeviceIndex_t nDeviceIndex, vr::EVRTrackedCameraFrameType eFrameType, uint32_t *pnWidth, uint32_t *pnHeight, uint32_t *pnFrameBufferSize) override { return {}; }
    vr::EVRTrackedCameraError GetCameraIntrinsics(vr::TrackedDeviceIndex_t nDeviceIndex, uint32_t nCameraIndex, vr::EVRTrackedCameraFrameType eFrameType, vr::HmdVector2_t *pFocalLength, vr::HmdVector2_t *pCenter) override { return {}; }
    vr::EVRTrackedCameraError GetCameraProjection(vr::TrackedDeviceIndex_t nDeviceIndex, uint32_t nCameraIndex, vr::EVRTrackedCameraFrameType eFrameType, float flZNear, float flZFar, vr::HmdMatrix44_t *pProjection) override { return {}; }
    // A caller that set its handle to 0 keeps 0, which OpenVR defines as the invalid camera
    // handle, although the call reports success.
    vr::EVRTrackedCameraError AcquireVideoStreamingService(vr::TrackedDeviceIndex_t nDeviceIndex, vr::TrackedCameraHandle_t *pHandle) override { return {}; }
    vr::EVRTrackedCameraError ReleaseVideoStreamingService(vr::TrackedCameraHandle_t hTrackedCamera) override { return {}; }
    // Takes any sizes and a null buffer without complaint. The camera test sets the rules for a
    // real body: a null buffer of size 0 yields the header alone, a header size of 12 and a buffer
    // of 511 bytes are refused with different errors, and a full buffer gets the pixels.
    vr::EVRTrackedCameraError GetVideoStreamFrameBuffer(vr::TrackedCameraHandle_t hTrackedCamera, vr::EVRTrackedCameraFrameType eFrameType, void *pFrameBuffer, uint32_t nFrameBufferSize, vr::CameraVideoStreamFrameHeader_t *pFrameHeader, uint32_t nFrameHeaderSize) override { return {}; }
    // Takes a device index, whereas the texture calls below take the handle of an acquired stream.
    vr::EVRTrackedCameraError GetVideoStreamTextureSize(vr::TrackedDeviceIndex_t nDeviceIndex, vr::EVRTrackedCameraFrameType eFrameType, vr::VRTextureBounds_t *pTextureBounds, uint32_t *pnWidth, uint32_t *pnHeight) override { return {}; }
    vr::EVRTrackedCameraError GetVideoStreamTextureD3D11(vr::TrackedCameraHandle_t hTrackedCamera, vr::EVRTrackedCameraFrameType eFrameType, void *pD3D11DeviceOrResource, void **ppD3D11ShaderResourceView, vr::CameraVideoStreamFrameHeader_t *pFrameHeader, uint32_t nFrameHeaderSize) override { return {}; }
    // The texture id stays unwritten. In the SDK a texture obtained here is handed back through
    // ReleaseVideoStreamTextureGL, so a derived class that overrides one needs the other as well.
    vr::EVRTrackedCameraError GetVideoStreamTextureGL(vr::TrackedCameraHandle_t hTrackedCamera, vr::EVRTrackedCameraFrameType eFrameType, vr::glUInt_t *pglTextureId, vr::CameraVideoStreamFrameHeader_t *pFrameHeader, uint32_t nFrameHeaderSize) override { return {}; }
    vr::EVRTrackedCameraError ReleaseVideoStreamTextureGL(vr::TrackedCameraHandle_t hTrackedCamera, vr::glUInt_t glTextureId) override { return {}; }
};

}  // namespace vrclient_test

#pragma GCC diagnostic pop
