/*
 * Keeps the one registered sign-in factory and makes views from it.
 */
#include "uploader/sign_in_view.h"

namespace {

// A function-local static exists from its first use on, whichever caller comes first.
SignInViewFactory& Factory() {
    static SignInViewFactory factory;
    return factory;
}

}  // namespace

void RegisterSignInView(SignInViewFactory factory) { Factory() = std::move(factory); }

std::unique_ptr<ISignInView> MakeSignInView() { return Factory() ? Factory()() : nullptr; }
