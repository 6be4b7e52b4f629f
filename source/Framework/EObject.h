#pragma once

// The base of the notification classes and of the content type objects: only
// a virtual destructor, so that they can be deleted through the base.
class EObject {
public:
    EObject() = default;
    EObject(const EObject&) = default;
    EObject& operator=(const EObject&) = default;
    virtual ~EObject() = default;
};
