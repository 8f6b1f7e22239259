#pragma once
// The quote refresh component (work in progress).
