// A stand-in for IntersectionObserver in jsdom, which has none: the test
// says which observed elements intersect, per root margin.
import { vi } from "vitest";

interface Watch {
  callback: IntersectionObserverCallback;
  margin: string;
  targets: Set<Element>;
  observer: IntersectionObserver;
}

export interface Intersections {
  /** Reports the elements as intersecting or not to the observers of this root margin that watch them. */
  report(margin: string, elements: Element[], intersecting: boolean): void;
  /** The number of observers that still watch something. */
  watching(): number;
}

export function installIntersections(): Intersections {
  const watches: Watch[] = [];
  class FakeObserver {
    private readonly watch: Watch;
    constructor(callback: IntersectionObserverCallback, options: IntersectionObserverInit = {}) {
      this.watch = { callback, margin: options.rootMargin ?? "0px", targets: new Set(), observer: this as unknown as IntersectionObserver };
      watches.push(this.watch);
    }
    observe(target: Element) {
      this.watch.targets.add(target);
    }
    unobserve(target: Element) {
      this.watch.targets.delete(target);
    }
    disconnect() {
      this.watch.targets.clear();
    }
    takeRecords() {
      return [];
    }
  }
  vi.stubGlobal("IntersectionObserver", FakeObserver);
  return {
    report(margin, elements, intersecting) {
      for (const watch of watches) {
        const entries = elements
          .filter((element) => watch.margin === margin && watch.targets.has(element))
          .map((target) => ({ target, isIntersecting: intersecting }) as IntersectionObserverEntry);
        if (entries.length > 0) {
          watch.callback(entries, watch.observer);
        }
      }
    },
    watching: () => watches.filter((watch) => watch.targets.size > 0).length,
  };
}
