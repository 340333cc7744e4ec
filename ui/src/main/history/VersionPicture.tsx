// A picture of an earlier version, shown by its stored name.
import { useEffect, useState } from 'react';
import { invoke } from '../../native/commands';
import { PICTURE_FAILED_SUFFIX } from '../../content/content';

export function VersionPicture({ name }: { name: string }) {
  const [source, setSource] = useState<string | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    let current = true;
    invoke('resolve_pasted_image', { filename: name }).then(
      (address) => {
        if (current) setSource(address);
      },
      (error: unknown) => {
        console.error('resolve_pasted_image failed', error);
        if (current) setFailed(true);
      },
    );
    return () => {
      current = false;
    };
  }, [name]);
  if (failed) return <span className="version-picture-missing">{name + PICTURE_FAILED_SUFFIX}</span>;
  return source ? (
    <img className="version-picture" src={source} alt={name} />
  ) : (
    <span className="version-picture-pending" />
  );
}
